// A process that forks while another of its threads holds one of the
// provider's locks would leave its child a lock nobody unlocks: the forking
// thread takes them all first and gives them back on both sides.
#pragma once

namespace zarn::provider {

// Once per process; called when a provider instance starts.
void registerForkHandlers();

}  // namespace zarn::provider
