# Runs the layer check over a small tree holding one include of each kind, and over a broken table, and
# compares what it prints with what it should print. Run by ctest with -DCHECK=<the check's program>.
foreach(case tree circle)
  if(case STREQUAL "tree")
    set(root tree)
  else()
    set(root .)  # no sources: only the table is judged
  endif()
  execute_process(COMMAND ${CHECK} ${root} ${case}_layers.txt WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR}
                  OUTPUT_VARIABLE printed RESULT_VARIABLE status)
  file(READ ${CMAKE_CURRENT_LIST_DIR}/${case}_expected.txt expected)
  if(NOT status EQUAL 1 OR NOT printed STREQUAL expected)
    message(FATAL_ERROR "${case}: exit ${status}, printed:\n${printed}\nexpected exit 1 and:\n${expected}")
  endif()
endforeach()
