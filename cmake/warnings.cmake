# Warning flags, set per target so that a user's build never fails on a warning a newer or older
# compiler invents. The test scripts and CI configure with -DVUDU_WERROR=ON, where every warning
# is an error.
option(VUDU_WERROR "Treat compiler warnings as errors" OFF)

# GCC 12 reports overlapping copies inside std::string wherever a literal is prepended to a string
# ("#" + std::to_string(n)) at -O2 and above: its own bug 105651, not ours, so -Wrestrict is off
# for that one compiler.
set(VUDU_GCC12 $<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_GREATER_EQUAL:$<CXX_COMPILER_VERSION>,12>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>)

function(vudu_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra $<${VUDU_GCC12}:-Wno-restrict> $<$<BOOL:${VUDU_WERROR}>:-Werror>)
endfunction()
