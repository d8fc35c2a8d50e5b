# What the package, the metadata and the man pages say about Quelvo, each
# said here once. The version is the project's (the top CMakeLists.txt).

# The day this version was released; the AppStream release and the change log
# carry it.
set(QUELVO_RELEASE_DATE 2026-12-17)

# Where the project is published, and who answers for the package. Distributors
# set their own: -DQUELVO_HOMEPAGE=... -DQUELVO_MAINTAINER="Name <address>".
set(QUELVO_HOMEPAGE "https://quelvo.org/" CACHE STRING "The project's home page")
set(QUELVO_MAINTAINER "Quelvo developers <maintainers@quelvo.org>" CACHE STRING
  "The Debian package's maintainer, as \"Name <address>\"")
# The screenshot software centres show: the README's, published next to the
# home page.
set(QUELVO_SCREENSHOT_URL "${QUELVO_HOMEPAGE}screenshots/quelvo-listening.png")

# The AppStream component; the desktop entry keeps its short name.
set(QUELVO_APP_ID org.quelvo.Quelvo)

# The one-line summary is the desktop entry's comment.
file(STRINGS ${PROJECT_SOURCE_DIR}/ui/desktop/quelvo.desktop QUELVO_SUMMARY REGEX "^Comment=")
string(REGEX REPLACE "^Comment=" "" QUELVO_SUMMARY "${QUELVO_SUMMARY}")

# The NAME line of each man page.
set(QUELVO_MAN_NAME_quelvo "show the key, tempo and tuning of whatever the computer plays")
set(QUELVO_MAN_NAME_quelvo-analyze "find the key, tempo and tuning of audio files")

# hicolor sizes the PNG icon is drawn at, besides the scalable SVG.
set(QUELVO_ICON_SIZES 16 22 24 32 48 64 128 256)
