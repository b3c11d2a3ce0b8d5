# The public keys the launcher carries: the build's (verifies channel manifests) and the
# self-updater's (verifies launcher releases). A release build passes the community's keys; by
# default a key pair of each kind is made here at configure time, for the demo's stand-in
# service, which signs with the private halves in the build folder. No private key is committed.

set(BRENVO_KEY_DIR ${CMAKE_BINARY_DIR}/keys)

function(brenvo_local_key name out_public_text)
  set(pub ${BRENVO_KEY_DIR}/${name}.pub)
  if(NOT EXISTS ${pub})
    find_program(MINISIGN minisign REQUIRED)
    file(MAKE_DIRECTORY ${BRENVO_KEY_DIR})
    execute_process(
      COMMAND ${MINISIGN} -G -W -p ${pub} -s ${BRENVO_KEY_DIR}/${name}.key
      RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "minisign could not make the local ${name} key pair")
    endif()
  endif()
  file(READ ${pub} text)
  set(${out_public_text} "${text}" PARENT_SCOPE)
endfunction()

# The build key is the public key file's text (comment line and key line). It spans two lines,
# which a cache entry cannot hold, so the cache names the file.
set(BRENVO_BUILD_PUBLIC_KEY_FILE "" CACHE FILEPATH
    "The build signing public key (a minisign .pub file); empty: a local key made here")
if(BRENVO_BUILD_PUBLIC_KEY_FILE)
  file(READ ${BRENVO_BUILD_PUBLIC_KEY_FILE} BRENVO_BUILD_PUBLIC_KEY)
else()
  brenvo_local_key(build BRENVO_BUILD_PUBLIC_KEY)
endif()

# The updater key is the Base64 form of the public key file's text; empty switches self-update off.
if(NOT DEFINED CACHE{BRENVO_UPDATER_PUBLIC_KEY})
  brenvo_local_key(updater updater_text)
  execute_process(COMMAND base64 -w0 INPUT_FILE ${BRENVO_KEY_DIR}/updater.pub
                  OUTPUT_VARIABLE updater_base64 OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(BRENVO_UPDATER_PUBLIC_KEY "${updater_base64}" CACHE STRING
      "The launcher release public key: Base64 of a minisign public key file; empty: no self-update")
endif()
