#pragma once

// What launchd says of the Bridge Server's agent.
enum class ServiceState { unloaded, stopped, running, unknown };
