# The scripted desktop (desktop_peer.py) against `ostsync serve` as a process: one python run for
# the whole table of scenarios, then the load and fault runs, each bounded to 30 s and ending
# with a check that nothing was lost. The full-disk run makes a mount namespace of its own
# (unshare -rm) with a small tmpfs for the home. Included from sync/tests/CMakeLists.txt.
if(NOT TARGET ostsync)
    # Without the program the checks fail rather than vanish.
    add_test(NAME sync.desktop_peer COMMAND sh -c "echo 'ostsync is not built'; exit 1")
    set_tests_properties(sync.desktop_peer PROPERTIES LABELS peer)
    return()
endif()
add_test(NAME sync.desktop_peer
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/check_desktop_peer.py
                 $<TARGET_FILE:ostsync>)
set_tests_properties(sync.desktop_peer PROPERTIES TIMEOUT 120 LABELS peer)
# strangers: 32 chatty and 64 one-byte strangers beside a paired desktop, about 15 s.
foreach(run load flood kill-client kill-server full-disk strangers)
    add_test(NAME sync.faults_${run}
             COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/check_sync_faults.py
                     $<TARGET_FILE:ostsync> ${run})
    set_tests_properties(sync.faults_${run} PROPERTIES TIMEOUT 90 LABELS peer)
endforeach()

# The service as desktops find it: `ostsync serve` under a dbus-daemon and an avahi-daemon of the
# check's own, in namespaces of its own (unshare -rnm), browsed with avahi-browse. The version is
# what the TXT record must announce.
add_test(NAME sync.advertisement
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/check_advertisement.py
                 $<TARGET_FILE:ostsync> ${PROJECT_VERSION})
set_tests_properties(sync.advertisement PROPERTIES TIMEOUT 90 LABELS peer)
