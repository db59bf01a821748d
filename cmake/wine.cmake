# Test programs for Windows on x86-64 run under Wine (wine64): headless, quiet, in the build
# folder's own prefix, which never offers to install Mono or Gecko; with address randomisation
# off, as about one start in 1,500 fails with it on, Wine finding an address it needs already
# taken. The helper they start runs through Wine's CreateProcessW. Start Wine's server for that
# prefix before building or testing (docs/building.md says how), as the first Wine process's
# services keep the streams it was started with.
set(CMAKE_CROSSCOMPILING_EMULATOR
    env WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
    setarch x86_64 -R /usr/lib/wine/wine64)
