# The product's name, identifier and version as the built-in configuration states them, for
# what the build writes beside the generated context (the Windows version block and
# manifest), so that a change there changes the executable's resources too.
#   veltrane_product_info(<configuration file>)
# sets VELTRANE_PRODUCT, VELTRANE_IDENTIFIER, VELTRANE_VERSION (the text as written) and
# VELTRANE_VERSION_COMMAS and VELTRANE_VERSION_DOTS (its major, minor and patch numbers and
# 0, joined by commas or dots) in the caller's scope.
function(veltrane_product_info conf)
  file(READ "${conf}" text)
  string(JSON product GET "${text}" productName)
  string(JSON identifier GET "${text}" identifier)
  string(JSON version GET "${text}" version)
  if(NOT version MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)")
    message(FATAL_ERROR "${conf}: the version \"${version}\" does not begin with major.minor.patch")
  endif()
  set(numbers ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3})
  foreach(number IN LISTS numbers)
    if(number GREATER 65535)
      message(FATAL_ERROR "${conf}: the version \"${version}\" has a part above 65535, which Windows cannot hold")
    endif()
  endforeach()
  # The manifest's assembly name: Windows refuses to start a program whose name it cannot read.
  if(NOT identifier MATCHES "^[A-Za-z0-9][A-Za-z0-9._-]*$")
    message(FATAL_ERROR "${conf}: the identifier \"${identifier}\" cannot name a Windows assembly")
  endif()
  string(REPLACE "\"" "\"\"" product "${product}")  # a quote inside a resource string
  list(JOIN numbers "," commas)
  list(JOIN numbers "." dots)
  set(VELTRANE_PRODUCT "${product}" PARENT_SCOPE)
  set(VELTRANE_IDENTIFIER "${identifier}" PARENT_SCOPE)
  set(VELTRANE_VERSION "${version}" PARENT_SCOPE)
  set(VELTRANE_VERSION_COMMAS "${commas},0" PARENT_SCOPE)
  set(VELTRANE_VERSION_DOTS "${dots}.0" PARENT_SCOPE)
  if(NOT CMAKE_SCRIPT_MODE_FILE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${conf}")
  endif()
endfunction()
