// The engine module's bytes, carried in the program's read-only data; only
// read, and thus only paged in, when the first page is needed.
#include "shell/gtk/page_host/engine_image.hpp"

__asm__(
    ".section .rodata.stillwend_web_image,\"a\",@progbits\n"
    ".balign 64\n"
    ".local stillwend_web_image_begin\n"
    "stillwend_web_image_begin:\n"
    ".incbin \"" STILLWEND_WEB_IMAGE "\"\n"
    ".local stillwend_web_image_end\n"
    "stillwend_web_image_end:\n"
    ".previous\n");

extern "C" const unsigned char stillwend_web_image_begin[];
extern "C" const unsigned char stillwend_web_image_end[];

namespace stillwend::shell::gtk {

std::span<const unsigned char> EngineImage() {
  return {stillwend_web_image_begin, stillwend_web_image_end};
}

}  // namespace stillwend::shell::gtk
