// Must not compile: the plan of shards sits below the batch, which runs a
// shard's jobs and checks each against the plan, so a header of the batch
// folder is out of its reach. The test that builds this file passes when
// the build fails.
#include "batch/batch_runner.h"
#include "shard/shard_plan.h"

int shardLayerUsesBatch() {
    return tormil::JobTurn{}.count;
}
