# Joins the shared page runtime (RUNTIME) with a backend's transport
# (TRANSPORT) into the script each window runs before its page, written to
# SCRIPT, then embeds that as `SYMBOL` in the C++ source OUTPUT.
file(READ ${RUNTIME} runtime)
file(READ ${TRANSPORT} transport)
string(STRIP "${runtime}" runtime)
string(STRIP "${transport}" transport)
file(WRITE ${SCRIPT}.tmp "(${runtime}\n)((${transport}\n)());\n")
file(COPY_FILE ${SCRIPT}.tmp ${SCRIPT} ONLY_IF_DIFFERENT)
file(REMOVE ${SCRIPT}.tmp)
set(INPUT ${SCRIPT})
include(${CMAKE_CURRENT_LIST_DIR}/embed_text.cmake)
