# Writes a C++ source defining stillwend::shell::EmbeddedPages() that carries
# every file below DIR, each under its path from DIR ("/index.html",
# "/assets/panel.js", ...) with a MIME type chosen by its extension.
#   cmake -DDIR=<folder> -DOUTPUT=<file.cpp> -P embed_pages.cmake
# The output is only rewritten when its text changes, so an unchanged page
# folder costs no recompilation.
get_filename_component(DIR "${DIR}" ABSOLUTE)
if(NOT IS_DIRECTORY "${DIR}")
  message(FATAL_ERROR "no page folder at ${DIR}")
endif()

function(mime_type_of path out)
  string(TOLOWER "${path}" lower)
  string(REGEX MATCH "\\.[^./]*$" ext "${lower}")
  set(types
    .html "text/html" .htm "text/html" .js "text/javascript" .mjs "text/javascript"
    .css "text/css" .json "application/json" .map "application/json" .svg "image/svg+xml"
    .png "image/png" .jpg "image/jpeg" .jpeg "image/jpeg" .gif "image/gif" .webp "image/webp"
    .ico "image/x-icon" .woff "font/woff" .woff2 "font/woff2" .ttf "font/ttf" .otf "font/otf"
    .txt "text/plain" .wasm "application/wasm")
  set(type "application/octet-stream")
  list(FIND types "${ext}" at)
  if(NOT ext STREQUAL "" AND at GREATER_EQUAL 0)
    math(EXPR at "${at} + 1")
    list(GET types ${at} type)
  endif()
  set(${out} "${type}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${DIR}" "${DIR}/*")
list(SORT files)

set(text "// Generated from the page folder; do not edit.\n#include \"shell/pages.hpp\"\n\nnamespace stillwend::shell {\nnamespace {\n\n")
set(entries "")
set(n 0)
foreach(file IN LISTS files)
  file(READ "${DIR}/${file}" hex HEX)
  string(LENGTH "${hex}" hexlen)
  math(EXPR size "${hexlen} / 2")
  # Hex escapes keep every byte exact; a line break every 16 bytes keeps the
  # source readable for tools.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  string(REPEAT "\\\\x.." 16 line)
  string(REGEX REPLACE "(${line})" "\\1\"\n    \"" escaped "${escaped}")
  mime_type_of("${file}" type)
  string(APPEND text "// /${file}\nconstexpr char kFile${n}[] =\n    \"${escaped}\";\n\n")
  string(APPEND entries "      {\"/${file}\", \"${type}\", {kFile${n}, ${size}}},\n")
  math(EXPR n "${n} + 1")
endforeach()

string(APPEND text "}  // namespace\n\nconst PageSource& EmbeddedPages() {\n  static const PageSource pages{\n${entries}  };\n  return pages;\n}\n\n}  // namespace stillwend::shell\n")
file(WRITE "${OUTPUT}.tmp" "${text}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
