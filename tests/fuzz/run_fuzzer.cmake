# Runs one fuzzer for a bounded time on a fresh copy of its seeds; fails on a crash, a leak
# or a sanitizer report.
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
if(EXISTS ${seeds})
  file(COPY ${seeds}/ DESTINATION ${work})
endif()
execute_process(
  COMMAND ${fuzzer} -max_total_time=${seconds} -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 ${work}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${fuzzer} failed: ${result}")
endif()
