# quilo-sim: the encoder check against netpbm and libtiff, and the simulator's own end-to-end
# tests over its real transports.
foreach(_case builtin builtin_fine all_runs plain_narrow)
  quilo_add_e2e(sim_encoder.${_case} sim_encoder_check.py ${_case} g3topbm)
endforeach()
quilo_add_e2e(sim_encoder.all_runs_fax2tiff sim_encoder_check.py all_runs fax2tiff)
foreach(_case rfc2217_call pyserial_client two_calls pty_call bad_input idle_timeout write_fax)
  quilo_add_e2e(sim.${_case} sim_transport.py ${_case})
endforeach()
foreach(_case two_pages esc quilo2_two_pages)
  quilo_add_e2e(sim_quilo.${_case} sim_quilo.py ${_case})
endforeach()
