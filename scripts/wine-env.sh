# Sourced: the project's Wine environment for the build folder in $build.
export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
# No Mono/Gecko prompts; no debugger popping up on an unhandled fault.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
