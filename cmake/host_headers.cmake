# A cross build takes the header-only JSON library from the build machine.
# The compiler sees a folder that holds only those headers: the host's whole
# include folder would put its C library's headers before the target's.
find_path(STILLWEND_HOST_JSON_INCLUDE nlohmann/json.hpp
  PATHS /usr/include /usr/local/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(STILLWEND_HOST_HEADERS ${PROJECT_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${STILLWEND_HOST_HEADERS})
file(CREATE_LINK ${STILLWEND_HOST_JSON_INCLUDE}/nlohmann ${STILLWEND_HOST_HEADERS}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${STILLWEND_HOST_HEADERS})
