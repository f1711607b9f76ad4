# quilo end to end: the real program against quilo-sim, one CTest test per case.
foreach(_case confirmed_two_pages not_confirmed no_disconnect_report carrier_lost_before_report
        no_carrier esc_mid_page key_other_than_esc_does_not_stop no_page_data open_failures
        full_disk broken_stdout nonblocking_stdout all_names_taken pty_line)
  quilo_add_e2e(quilo.${_case} quilo_receive.py ${_case})
endforeach()
