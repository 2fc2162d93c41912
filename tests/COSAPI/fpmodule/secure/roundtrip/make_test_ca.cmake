# Script mode, at build time: the tests' own certificate chain for the secure
# modules, made with the openssl command line in DIR: a root CA (ca2.der), an
# issuing CA it signed (ca1.der), and the emulated module's model certificate
# (model.der) with its private key (model.key), all on P-256.
#   cmake -DOPENSSL=<openssl> -DDIR=<folder> -P make_test_ca.cmake
cmake_minimum_required(VERSION 3.16)
file(MAKE_DIRECTORY "${DIR}")
file(WRITE "${DIR}/chain.ext" "[ca]
basicConstraints=critical,CA:TRUE
keyUsage=critical,keyCertSign,cRLSign
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid:always
[leaf]
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid:always
")

function(openssl)
  execute_process(COMMAND "${OPENSSL}" ${ARGN} WORKING_DIRECTORY "${DIR}"
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "openssl ${ARGN}: ${err}")
  endif()
endfunction()

foreach(key ca2 ca1 model)
  openssl(genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ${key}.key)
endforeach()
openssl(req -x509 -new -key ca2.key -subj "/O=VT209 Tests/CN=Test Secure Module Root CA" -days 3650 -sha256
        -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" -out ca2.pem)
openssl(req -new -key ca1.key -subj "/O=VT209 Tests/CN=Test Secure Module Issuing CA" -out ca1.csr)
openssl(x509 -req -in ca1.csr -CA ca2.pem -CAkey ca2.key -set_serial 2 -days 3650 -sha256
        -extfile chain.ext -extensions ca -out ca1.pem)
openssl(req -new -key model.key -subj "/O=VT209 Tests/CN=Emulated Secure Module" -out model.csr)
openssl(x509 -req -in model.csr -CA ca1.pem -CAkey ca1.key -set_serial 3 -days 3650 -sha256
        -extfile chain.ext -extensions leaf -outform DER -out model.der)
openssl(x509 -in ca1.pem -outform DER -out ca1.der)
openssl(x509 -in ca2.pem -outform DER -out ca2.der)
