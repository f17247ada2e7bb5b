# The hardening a Debian package is expected to carry, on the ELF builds: the relocations
# made read-only after start-up with every symbol bound at start (full RELRO, BIND_NOW),
# and the C library's checked variants of its string and memory functions
# (_FORTIFY_SOURCE=2, which needs the optimiser, so not in Debug). Its cost at start-up is
# measured by bench/hardening.sh. A sanitizer build goes without: the sanitizer run-time
# replaces those functions itself. The programs link principal03_hardening (add_program),
# and so do the layers they are made of, whose calls the checked variants must reach.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT PRINCIPAL03_SANITIZE)
  set(hardening_default ON)
else()
  set(hardening_default OFF)
endif()
option(PRINCIPAL03_HARDENING "Full RELRO, BIND_NOW and _FORTIFY_SOURCE=2" ${hardening_default})
add_library(principal03_hardening INTERFACE)
if(PRINCIPAL03_HARDENING)
  target_compile_options(principal03_hardening INTERFACE
    "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  target_link_options(principal03_hardening INTERFACE LINKER:-z,relro LINKER:-z,now)
endif()
