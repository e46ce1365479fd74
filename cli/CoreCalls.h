#pragma once

// Everything kastelmo-convert takes from the core, in one place: the other
// cli/ files include this header and no core/ header of their own, and no
// cli/ file includes picture/ or jpeg/ (tests/layering holds both). The
// command line is a front end over the batch model; it uses
//
//   core/Conversion.h    ConversionOptions, Endpoint, sourceInformation (--info)
//   core/Reduction.h     the reductions' command-line words (kReductions,
//                        reductionForWord, reductionChoice)
//   core/BatchSources.h  expandSources: files and folders into sources
//   core/BatchNaming.h   destinationFor: a source's JPEG beside it or below -o DIR
//   core/BatchJobs.h     planJobs, runJob, Job, Outcome, WhenExists
//   core/BatchRunner.h   Batch (planned whole, or fed as a list is read),
//                        BatchObserver, ProgressFigures; availableProcessors
//                        (base/HelperThreads.h, through it)
//   core/BatchStream.h   JobPlanner: a --files-from list planned as it is read
//   core/Texts.h         the window's messages it prints: errorMessage,
//                        errorBoxText, resultLine
//
// and nothing of the windows' controllers. The names keep their core
// namespaces (kastelmo::, kastelmo::batch::, kastelmo::texts::), which the
// command line's kastelmo::cli sees without qualification.

#include "core/BatchJobs.h"     // IWYU pragma: export
#include "core/BatchNaming.h"   // IWYU pragma: export
#include "core/BatchRunner.h"   // IWYU pragma: export
#include "core/BatchSources.h"  // IWYU pragma: export
#include "core/BatchStream.h"   // IWYU pragma: export
#include "core/Conversion.h"    // IWYU pragma: export
#include "core/Reduction.h"     // IWYU pragma: export
#include "core/Texts.h"         // IWYU pragma: export
