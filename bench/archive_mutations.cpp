// The long mutation run over the archive tests' table of archives: many
// seeds of bit flips, truncations and extreme length fields, each archive
// read by the directory reader and by the archive source. `make test` runs
// one seed of 3000; this runs ten seeds of 20000. The goal: no crash, no
// hang, no answer outside the layer's codes. Prints rounds, archives still
// accepted and the rate.
#include "archive/mutation_run.h"

#include "timing.h"

#include <cstdio>

int main() {
    using namespace sk::archive_test;
    constexpr int kSeeds = 10;
    constexpr int kRounds = 20000;
    int rounds = 0, accepted = 0;
    bool clean = true;
    const double start = seconds();
    for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
        const MutationRun run = runMutations(seed * 7919u, kRounds);
        rounds += run.rounds;
        accepted += run.accepted;
        std::printf("seed %2u: %d rounds, %d still accepted%s%s\n", seed, run.rounds, run.accepted,
                    run.failure.empty() ? "" : ", FAILED at ", run.failure.c_str());
        if (!run.failure.empty())
            clean = false;
    }
    const double elapsed = seconds() - start;
    std::printf("archive mutations: %d rounds in %.1f s (%.0f rounds/s), %d accepted\n", rounds, elapsed,
                rounds / elapsed, accepted);
    std::printf("goal: every mutated archive answers success or one of the layer's codes: %s\n",
                clean ? "met" : "NOT met");
    return clean ? 0 : 1;
}
