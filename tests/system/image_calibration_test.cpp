// The image twin's clock against the core's timing as measured on silicon: the micro-benchmarks of
// image_calibration.S, run on the image twin, each held to the cycles published for its sequence.
//
// The image prints ten sequences' cycles per case (14 copies timed minus 4), read from the cycle
// counter, which counts virtual time: a case may be one count off the figure by rounding (its reads'
// register access of 10 ns is 0.64 cycle at the reset clock of 64 MHz), never more. The figures are
// those of the core, not of this twin's model: a model that moves away from them fails here.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "system_files.hpp"

namespace {

namespace fs = std::filesystem;

struct Case {
    const char* name;
    double cycles;       // per sequence
    const char* source;  // what the figure is and who measured or published it
    const char* uncertain = nullptr; // why the figure is not a silicon measurement, or a disputed one
};

// Sources: J = a third party's pipeline cycle tests on a 400 MHz part; Q = the same on a 480 MHz part
// (quoted); RC = maintainers' delay-loop observations; L/G = compiler scheduling models; T = the core's
// reference manual; M4 = the previous core's reference manual.
const Case kCases[] = {
    {"alu_independent_pair", 1, "two independent simple ALU ops dual-issue (Q eor+eor; J)"},
    {"alu_dependent_pair_forwarded", 1, "early ALU forwards to the late one in the same cycle (J)"},
    {"adcs_carry_chain_pair", 2, "flags not forwarded within a cycle (Q adcs;adcs = 2; J)"},
    {"shifted_operand_pair", 2, "two shifted-operand ops never pair (J operand2 matrix)"},
    {"movw_movt", 1, "movw + movt to one register dual-issue (J)"},
    {"load_with_alu", 1, "LDR + independent ALU dual-issue (Q; J)"},
    {"load_into_alu", 1, "word load to a simple ALU op: no load-use bubble (J)"},
    {"load_into_shifted_operand", 2, "word load into a shifted operand +1 (J; L)"},
    {"load_into_multiply", 2, "word load into a multiplicand +1 (J; L)"},
    {"byte_load_into_alu", 2, "LDRB to an ALU op: latency 2 (J; L)"},
    {"loads_different_banks", 1, "two loads to different 32-bit banks pair (J)"},
    {"loads_same_bank", 2, "two loads to one bank do not (J; Q ldr+ldr = 2)"},
    {"load_with_store", 1, "LDR + STR dual-issue (J)"},
    {"store_store", 2, "one store pipe (J; L)"},
    {"multiply_multiply", 2, "one multiplier (J; Q)"},
    {"multiply_with_alu", 1, "MUL + independent ALU dual-issue (Q; J)"},
    {"multiply_chain", 2, "multiply result latency 2 (J; Q; L; G)"},
    {"accumulate_chain", 1, "accumulator chain one a cycle (J; Q umlal chain)"},
    {"extend_extend", 2, "extend/bitfield ops never two a cycle (J)"},
    {"extend_with_alu", 1, "extend in the older slot pairs with an ALU op (J)"},
    {"nop_pair", 1, "NOPs pair (J)", "J and L disagree (L: hints single-issue, latency 3); J's silicon taken"},
    {"load_multiple_4", 2, "LDM of N registers ceil(N/2) (J)"},
    {"push_pop_4", 4, "PUSH/POP of N registers ceil(N/2) each (J)"},
    {"alu_with_taken_branch", 1, "a predicted taken branch costs nothing extra and pairs (J)",
     "J: pairing across a taken branch is alignment-sensitive; the model pairs within a block only"},
    {"subs_bne_loop_8", 17, "subs+bne one cycle a pass (RC), the exit mispredicted 8 (J), movs paired"},
    {"pointer_chase", 2, "load into the next load's address", "Q (quoted) gives 3, L at least 2; no primary figure"},
    {"fp_add_chain", 3, "VADD.F32 latency 3 (J; Q; L; G)"},
    {"fp_add_independent_pair", 2, "never two FP arithmetic ops a cycle (J)"},
    {"fp_add_with_alu", 1, "single-precision FP + integer op dual-issue (J)"},
    {"fp_divide", 16, "VDIV.F32 16 (J; L)"},
    {"fp_square_root", 14, "VSQRT.F32 14 (J)", "L and G give 16"},
    {"divide_quotient_1", 4, "movs+movs paired, UDIV 2 + one cycle per three quotient bits",
     "no silicon figure for the core's divide (L 7, G 4); the previous core's 2..12 by quotient size"},
    {"exception_round_trip", 27, "SVC 1, entry 12 (T via Arm's latency table), handler 2, return 12",
     "the return's 12 is the previous core's figure (M4); no figure for this core"},
    {"exception_round_trip_lazy_fp", 27, "the FP frame's space reserved, its state not saved (T lazy stacking)",
     "as exception_round_trip"},
    {"exception_round_trip_fp_handler", 45,
     "as above with the handler's first FP instruction saving the FP state (+9) and the return restoring it (+9)",
     "the FP frame's cost is an estimate: 18 words at two a cycle, as the multiple transfers"},
};

// The image's console, case by case.
std::map<std::string, long> runCalibration(const std::string& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir + "/run.scn") << "run 100ms\n";
    const std::string cmd = std::string(TWIN_RUN) + " " + dir + "/run.scn --image " + CALIBRATION_IMAGE + " --out " +
                            dir + "/out > " + dir + "/log 2>&1";
    const int s = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(s) && WEXITSTATUS(s) == 0) << slurp(dir + "/log");
    std::map<std::string, long> got;
    std::istringstream console(slurp(dir + "/out/console.txt"));
    std::string name;
    long value = 0;
    while (console >> name >> value) got[name] = value;
    return got;
}

// One run for both tests, made by the first that needs it, so that a run that fails fails that test
// (a failure while setting up the suite would only skip them).
class ImageCalibration : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ran_) {
            ran_ = true;
            got_ = runCalibration(std::string(SYSTEM_OUT_DIR) + "/image-calibration-" + std::to_string(::getpid()));
        }
        ASSERT_FALSE(got_.empty()) << "the calibration image printed nothing";
    }
    static bool ran_;
    static std::map<std::string, long> got_;
};
bool ImageCalibration::ran_ = false;
std::map<std::string, long> ImageCalibration::got_;

// Each micro-benchmark within rounding of the core's figure; every case of the image is in the table.
TEST_F(ImageCalibration, EachSequenceTakesTheCoresPublishedCycles) {
    std::map<std::string, long> got = got_;
    for (auto it = got.begin(); it != got.end();) it = it->first.rfind("counter_", 0) == 0 ? got.erase(it) : std::next(it);
    EXPECT_EQ(got.size(), std::size(kCases));
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.source + (c.uncertain ? std::string(" [uncertain: ") + c.uncertain + "]" : ""));
        const auto it = got.find(c.name);
        ASSERT_NE(it, got.end()) << "the image printed no such case";
        EXPECT_LE(std::abs(double(it->second) - 10 * c.cycles), 1.0)
            << "ten sequences took " << it->second << " cycles, the figure gives " << 10 * c.cycles;
    }
}

// Two reads of the cycle counter in one block, around N independent ALU instructions, differ by the
// cycles from the first read's issue to the second's: the load pairs with the first add, the adds go two
// a cycle, the second read pairs with the last one (N = 1: 1, N = 10: 5, N = 100: 50), plus the first
// read's register access of 10 ns (0.64 cycle at 64 MHz: 0 or 1 count by the counter's phase).
TEST_F(ImageCalibration, CounterReadsInOneBlockSeeTheirOwnInstruction) {
    const std::pair<const char*, long> kReads[] = {
        {"counter_mid_block_1", 1}, {"counter_mid_block_10", 5}, {"counter_mid_block_100", 50}};
    for (const auto& [name, cycles] : kReads) {
        const auto it = got_.find(name);
        ASSERT_NE(it, got_.end()) << name;
        EXPECT_GE(it->second, cycles) << name;
        EXPECT_LE(it->second, cycles + 1) << name;
    }
}

} // namespace
