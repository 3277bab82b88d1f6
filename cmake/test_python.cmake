# The Python the tests run: Debian's /usr/bin/python3 (with python3-numpy and
# python3-pil from scripts/install-deps.sh) when present.
if(NOT DEFINED TRELVO_TEST_PYTHON)
  if(EXISTS /usr/bin/python3)
    set(trelvo_python_default /usr/bin/python3)
  else()
    find_program(trelvo_python_default NAMES python3)
  endif()
  set(TRELVO_TEST_PYTHON "${trelvo_python_default}" CACHE FILEPATH "Python used by the tests")
endif()
