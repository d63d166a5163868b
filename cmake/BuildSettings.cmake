# Values the whole product shares; they end up in one generated header (common/BuildSettings.h).
set(TOLVA_AGENT_LABEL "audio.tolva.lumaro-bridge.server" CACHE STRING "launchd label of the Bridge Server agent")
set(TOLVA_MANAGER_BUNDLE_IDENTIFIER "audio.tolva.lumaro-bridge.manager" CACHE STRING "Bundle identifier of the manager")
set(TOLVA_BRIDGE_LOCAL_HOST "lumaro-bridge.local" CACHE STRING "The Bridge's advertised .local host name")
set(TOLVA_PLAYER_LOCAL_HOST "lumaro-player.local" CACHE STRING "The web player's .local host name")
set(TOLVA_TRAY_FALLBACK_TITLE "LB" CACHE STRING "Status item title when no icon can be made")

if(APPLE)
    set(_launchctl_default "/bin/launchctl")
    set(_security_default "/usr/bin/security")
else()
    # No launchd or keychain here: the build's own stand-ins take their place.
    set(_launchctl_default "${CMAKE_BINARY_DIR}/bin/launchctl")
    set(_security_default "${CMAKE_BINARY_DIR}/bin/security")
endif()
set(TOLVA_LAUNCHCTL_PATH "${_launchctl_default}" CACHE FILEPATH "Absolute path of launchctl")
set(TOLVA_SECURITY_PATH "${_security_default}" CACHE FILEPATH "Absolute path of security")
set(TOLVA_BASH_PATH "/bin/bash" CACHE FILEPATH "Absolute path of bash")

configure_file(${CMAKE_SOURCE_DIR}/common/BuildSettings.h.in ${CMAKE_BINARY_DIR}/generated/BuildSettings.h @ONLY)
