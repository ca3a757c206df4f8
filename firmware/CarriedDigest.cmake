# Adds the carried image's SHA-256 to the source hendle-fwgen wrote, as kImageSha256: CMake's own
# SHA-256 digests the bytes hendle-fwgen set out for it (--carried-digested), so the generator
# needs no cryptography library of its own and a cross-build's generator none of the target's.
#
#   cmake -DDIGESTED=CarriedImage.digested -DSOURCE=CarriedImage.cpp -P CarriedDigest.cmake
if(NOT DEFINED DIGESTED OR NOT DEFINED SOURCE)
  message(FATAL_ERROR "CarriedDigest.cmake needs -DDIGESTED=... and -DSOURCE=...")
endif()
file(SHA256 "${DIGESTED}" digest)
file(APPEND "${SOURCE}" "\nconst char carried::kImageSha256[] = \"${digest}\";\n")
