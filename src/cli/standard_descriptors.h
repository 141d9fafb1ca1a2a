// Standard input, output and error as the program finds them. A program
// started with one of them closed (a cron job's 2>&-, a door launcher's)
// would hand that number to the first file it opens: the user base or the
// journal would then take every message meant for the terminal. So, as
// daemons and sshd do, each closed one is opened on /dev/null before
// anything else is opened, and the program remembers which they were.
#pragma once

struct StandardDescriptors {
  bool inputClosed = false;
  bool outputClosed = false;
  bool errorClosed = false;
  bool ok = true;  // false: /dev/null could not be opened in a closed one's place
};

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed.
StandardDescriptors OpenStandardDescriptors();
