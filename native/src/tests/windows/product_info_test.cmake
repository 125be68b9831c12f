# The resources' name and version follow the built-in configuration: another configuration
# gives another version block and manifest.
#   cmake -DSOURCE=<native> -DWORK=<scratch dir> -P product_info_test.cmake
include(${SOURCE}/cmake/product_info.cmake)
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/conf.json
     [[{"productName": "Other \"Widget\"", "version": "10.20.30-beta.1", "identifier": "org.example.other"}]])
veltrane_product_info(${WORK}/conf.json)
set(VELTRANE_ICON icon.ico)
set(VELTRANE_MANIFEST veltrane.manifest)
configure_file(${SOURCE}/windows/veltrane.rc.in ${WORK}/veltrane.rc @ONLY)
configure_file(${SOURCE}/windows/veltrane.manifest ${WORK}/veltrane.manifest @ONLY)
file(READ ${WORK}/veltrane.rc rc)
file(READ ${WORK}/veltrane.manifest manifest)
foreach(want IN ITEMS
    "FILEVERSION 10,20,30,0\n"
    "PRODUCTVERSION 10,20,30,0\n"
    "VALUE \"FileDescription\", \"Other \"\"Widget\"\"\"\n"
    "VALUE \"ProductName\", \"Other \"\"Widget\"\"\"\n"
    "VALUE \"FileVersion\", \"10.20.30-beta.1\"\n"
    "VALUE \"ProductVersion\", \"10.20.30-beta.1\"\n")
  string(FIND "${rc}" "${want}" at)
  if(at LESS 0)
    message(FATAL_ERROR "the version block lacks ${want}:\n${rc}")
  endif()
endforeach()
string(FIND "${manifest}" "name=\"org.example.other\" version=\"10.20.30.0\"" at)
if(at LESS 0)
  message(FATAL_ERROR "the manifest does not name the configured assembly:\n${manifest}")
endif()
file(REMOVE_RECURSE ${WORK})
