# Our RFC 2217 client against pyserial's RFC 2217 server (Debian python3-serial).
foreach(_case negotiate bytes carrier controls)
  quilo_add_e2e(hostline.pyserial.${_case} hostline_pyserial.py ${_case})
endforeach()
