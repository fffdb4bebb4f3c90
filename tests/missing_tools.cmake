# A check that cannot run fails, naming what is missing and how to get it,
# rather than pass unseen.
message(FATAL_ERROR
  "${CHECK} cannot run: not found: ${MISSING}. On Debian: apt-get install ${PACKAGES} "
  "(scripts/test.sh installs the packages that are missing), and see that PATH leads to them; "
  "then configure again.")
