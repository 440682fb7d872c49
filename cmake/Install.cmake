# Install rules and the Debian package (cpack -G DEB in the build folder).
#
# The programs live together in one folder of their own: the program finds its translations
# ("locale") and its converter beside itself, and the agent finds the program there; /usr/bin
# gets a link to the program.
include(GNUInstallDirs)
# Absolute: the autostart entry names the agent by its full path. Configure with
# -DCMAKE_INSTALL_PREFIX=/usr for a system install and for the package (scripts/package).
set(TW_INSTALL_PROGRAM_DIR "${CMAKE_INSTALL_PREFIX}/lib/tallowick-printer")
set(TW_CUPS_SERVERBIN "/usr/lib/cups" CACHE PATH "CUPS's server folder (cups-config --serverbin)")
set(TW_XDG_AUTOSTART_DIR "/etc/xdg/autostart" CACHE PATH "The desktop's autostart folder")
