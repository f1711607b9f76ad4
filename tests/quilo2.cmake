# quilo2 end-to-end: the real binary on quilo-sim's RFC 2217 socket as an inherited descriptor.
foreach(_case
    two_pages tty_line disconnect_timeout carrier_lost_in_connect_wait connect_timeout_still_receives
    esc_user_break faxpath_against_path_argument missing_directory first_free_name
    two_instances_at_once startup_errors)
  quilo_add_e2e(quilo2.${_case} quilo2_e2e.py ${_case})
endforeach()
