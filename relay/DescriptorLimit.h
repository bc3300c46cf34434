#pragma once

// Raises the process's soft limit on open descriptors to its hard limit. Every pair holds two
// descriptors, so a desktop's usual soft limit of 1,024 would allow only about 500 pairs, while
// the hard limit is usually far higher. Returns the soft limit in force afterwards, or -1 when it
// could not be read or has no bound.
long RaiseDescriptorLimit();
