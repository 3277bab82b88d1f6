cmake_minimum_required(VERSION 3.25)
# pip install of the Python package into a new venv, from a copy of python/
# (a build leaves its folders next to pyproject.toml), then an import of the
# installed package with the library of this build.
#   cmake -DPYTHON=... -DSOURCE=.../python -DWORK=... -DLIBRARY=... -P pip_install.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(COPY ${SOURCE}/pyproject.toml ${SOURCE}/trelvo DESTINATION ${WORK}/source
  PATTERN __pycache__ EXCLUDE)
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err
                  WORKING_DIRECTORY ${WORK})
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${result}):\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()
run(${PYTHON} -m venv --system-site-packages ${WORK}/venv)
run(${WORK}/venv/bin/python -m pip install --no-build-isolation --no-index --no-deps ${WORK}/source)
run(${CMAKE_COMMAND} -E env TRELVO_LIBRARY=${LIBRARY} PYTHONDONTWRITEBYTECODE=1
    ${WORK}/venv/bin/python -c
    "import trelvo, os; t = trelvo.Transaction.new(); assert trelvo.__file__.startswith(os.path.realpath('${WORK}/venv')) or 'venv' in trelvo.__file__, trelvo.__file__; print(trelvo.__version__, repr(t))")
message(STATUS "installed: ${run_output}")
file(REMOVE_RECURSE ${WORK})
