# The one test of a build whose tests could not be built: it fails, saying why.
message(FATAL_ERROR "The tests are off: ${REASON}")
