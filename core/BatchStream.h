#pragma once

// The planning of a batch whose sources come as a list is read
// (kastelmo-convert --files-from): each source planned as it comes, against
// the sources before it and what is on disk, so that its jobs run (a Batch
// fed by the planner) while the rest of the list is still being read. Memory
// does not grow with the list but by the few bytes a name its checks keep
// (SpooledKeySet).

#include <cstddef>
#include <string>
#include <vector>

#include "core/BatchJobs.h"
#include "core/BatchNaming.h"
#include "core/BatchSources.h"
#include "core/SpooledKeySet.h"

namespace kastelmo::batch {

// Plans the jobs of a batch one named file or folder at a time, as planJobs
// plans a whole batch, with what is known so far: a job is refused
// (DestinationTaken) when an earlier job writes its JPEG, and
// (DestinationIsSource) when its JPEG is one of the sources planned so far,
// itself included (by device and inode); a source that is itself where an
// earlier job writes its JPEG is refused too (SourceIsDestination: it would
// be read while, or after, being replaced). An existing JPEG is skipped as
// |whenExists| says. A later source that an earlier JPEG replaces cannot be
// known when that JPEG is planned: only its name is then refused.
class JobPlanner {
 public:
  // The checks' file is made in |temporaryFolder| ($TMPDIR).
  // Errors: EFCreateError(temporaryFolder) when it cannot be.
  JobPlanner(Placement placement, std::string outputFolder, WhenExists whenExists,
             const std::string& temporaryFolder);

  // The job of |source|, the next of the batch (as a SourceExpander finds
  // the sources of the names given).
  // Errors: EWriteError, EReadError when the checks' file fails.
  Job plan(const Source& source);

 private:
  Placement placement_;
  std::string outputFolder_;
  WhenExists whenExists_;
  EntryKeys keys_;
  // "D" and a destination's sameEntryKey, "S" and a source's device and
  // inode: each with the source that took it first.
  SpooledKeySet taken_;
};

}  // namespace kastelmo::batch
