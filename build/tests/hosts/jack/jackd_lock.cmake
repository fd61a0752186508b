set_tests_properties(KordelLive.PlaysTheInputBackAtItsLevelAndPitch KordelLive.MidiNoteOnShiftsThePitch
                     KordelLive.RefusesBadOptionsWithAReason KordelLive.ConnectJoinsTheSystemPorts
                     KordelLive.ClosingTheEditorWindowStopsItCleanly PROPERTIES RESOURCE_LOCK kordel_jackd)
