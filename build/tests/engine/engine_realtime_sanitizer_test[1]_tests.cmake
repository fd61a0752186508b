add_test([=[EngineRealtimeSanitizer.RenderStaysRealtimeSafe]=]  /work/main/build/tests/engine_realtime_sanitizer_test [==[--gtest_filter=EngineRealtimeSanitizer.RenderStaysRealtimeSafe]==] --gtest_also_run_disabled_tests)
set_tests_properties([=[EngineRealtimeSanitizer.RenderStaysRealtimeSafe]=]  PROPERTIES WORKING_DIRECTORY /work/main/build/tests/engine SKIP_REGULAR_EXPRESSION [==[\[  SKIPPED \]]==] ENVIRONMENT [==[XDG_CONFIG_HOME=/work/main/build/tests/xdg/engine_realtime_sanitizer_test]==])
set(  engine_realtime_sanitizer_test_TESTS EngineRealtimeSanitizer.RenderStaysRealtimeSafe)
