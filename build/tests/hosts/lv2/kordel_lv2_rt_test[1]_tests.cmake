add_test([=[Lv2RealTime.RunAllocatesNothingAndTakesNoLock]=]  /work/main/build/tests/kordel_lv2_rt_test [==[--gtest_filter=Lv2RealTime.RunAllocatesNothingAndTakesNoLock]==] --gtest_also_run_disabled_tests)
set_tests_properties([=[Lv2RealTime.RunAllocatesNothingAndTakesNoLock]=]  PROPERTIES WORKING_DIRECTORY /work/main/build/tests/hosts/lv2 SKIP_REGULAR_EXPRESSION [==[\[  SKIPPED \]]==] ENVIRONMENT [==[XDG_CONFIG_HOME=/work/main/build/tests/xdg/kordel_lv2_rt_test]==])
set(  kordel_lv2_rt_test_TESTS Lv2RealTime.RunAllocatesNothingAndTakesNoLock)
