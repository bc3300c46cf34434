# Runs before CPack builds a package. A password given to the build is compiled into Mailsonde in
# clear, so a package made from such a build would hand it to everyone who installs it.
if(CPACK_MAILSONDE_PASSWORD_BAKED)
  message(FATAL_ERROR
    "This build has MAILSONDE_DEFAULT_PASSWORD set; a package never carries a password. "
    "Configure with -DMAILSONDE_DEFAULT_PASSWORD= and build again.")
endif()
