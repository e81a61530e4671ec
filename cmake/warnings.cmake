# Warning flags, set per target so that a user's build never fails on a warning a newer or older
# compiler invents. The test scripts and CI configure with -DVUDU_WERROR=ON, where every warning
# is an error.
option(VUDU_WERROR "Treat compiler warnings as errors" OFF)

function(vudu_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra $<$<BOOL:${VUDU_WERROR}>:-Werror>)
endfunction()
