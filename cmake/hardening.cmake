# The hardening a Debian package is expected to carry, on the ELF builds: the relocations
# made read-only after start-up with every symbol bound at start (full RELRO, BIND_NOW),
# and the C library's checked variants of its string and memory functions
# (_FORTIFY_SOURCE=2, which needs the optimiser, so not in Debug). Its cost at start-up is
# measured by bench/hardening.sh. A sanitizer build goes without: the sanitizer run-time
# replaces those functions itself.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  set(hardening_default ON)
else()
  set(hardening_default OFF)
endif()
option(PRINCIPAL03_HARDENING "Full RELRO, BIND_NOW and _FORTIFY_SOURCE=2" ${hardening_default})
if(PRINCIPAL03_HARDENING)
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
