# A release build must trust a real signing key: stops the configure when the update key is
# empty or is a key the tests made (their keys carry the comment "trovix test key").
set(TROVIX_TEST_KEY_PREFIX "dW50cnVzdGVkIGNvbW1lbnQ6IHRyb3ZpeCB0ZXN0IGtl")  # base64 of that comment line

function(trovix_check_update_key build_type key)
  if(NOT build_type MATCHES "^(Release|MinSizeRel)$")
    return()
  endif()
  if(key STREQUAL "")
    message(FATAL_ERROR "A release build needs TROVIX_UPDATE_PUBLIC_KEY: the base64 text of the minisign "
                        "public key file whose secret half signs the installers. Without it no update could "
                        "ever be verified.")
  endif()
  string(FIND "${key}" "${TROVIX_TEST_KEY_PREFIX}" at)
  if(at EQUAL 0)
    message(FATAL_ERROR "TROVIX_UPDATE_PUBLIC_KEY is a test key: a release build must trust the key that "
                        "signs the published installers.")
  endif()
endfunction()

# Run as a script (cmake -DBUILD_TYPE=... -DKEY=... -P release_key_check.cmake) for its test.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  trovix_check_update_key("${BUILD_TYPE}" "${KEY}")
endif()
