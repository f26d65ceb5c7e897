#include "driver/mpi_run.h"

#include <stdexcept>

#include "core/run_error.h"
#include "core/usable_cpus.h"

#if !CATFIELD_WITH_MPI && defined(CATFIELD_MPI_PROGRAM)
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#endif

#if CATFIELD_WITH_MPI
#include <fcntl.h>
#include <mpi.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "core/file_names.h"
#include "core/realization_fingerprint.h"
#include "driver/realization_progress.h"
#include "engine/realization_step.h"
#include "engine/visit_plan.h"
#include "input/run_memory.h"
#include "output/file_placement.h"
#include "output/generator_record.h"
#include "output/raster_files.h"
#include "output/statistics.h"
#endif

namespace catfield {

#if !CATFIELD_WITH_MPI

#ifdef CATFIELD_MPI_PROGRAM
namespace {

// The program's own file, from the kernel's link: it names the file that was
// run whatever argv[0] says (a name found on PATH, a link); empty when it
// cannot be read.
std::filesystem::path own_program_file() {
  std::error_code error;
  std::filesystem::path file = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : file;
}

}  // namespace
#endif

void MpiSession::start(int& /*argc*/, char**& argv) {
  if (!started_by_mpi_launcher()) return;
#ifdef CATFIELD_MPI_PROGRAM
  // The ranks run the MPI program built beside this one, which alone links
  // MPI: loading Open MPI's libraries took 0.65 ms of every start of this
  // program, with or without mpirun (1.8 ms against 1.15 for --version).
  // It takes this process over with the same arguments and environment,
  // where the launcher's variables tell MPI the rank; its pid stays the one
  // the launcher started. It lies beside this program in the build tree and
  // in the libexec directory of an installation.
  const std::filesystem::path own = own_program_file();
  if (own.empty()) {
    throw RunError(
        "an MPI launcher started this catfield, but it cannot find its MPI program: "
        "/proc/self/exe cannot be read; run catfield without mpirun");
  }
  const std::filesystem::path directory = own.parent_path();
  const std::filesystem::path beside = directory / CATFIELD_MPI_PROGRAM;
  const std::filesystem::path installed =
      (directory / CATFIELD_MPI_PROGRAM_FROM_BINARY / CATFIELD_MPI_PROGRAM).lexically_normal();
  ::execv(beside.c_str(), argv);
  ::execv(installed.c_str(), argv);
  const int failure = errno;
  throw RunError("an MPI launcher started this catfield, but its MPI program cannot be started: " +
                 installed.string() + ": " + std::strerror(failure) + " (nor is it at " +
                 beside.string() +
                 "); install catfield again with MPI (cmake --install), or run it without mpirun");
#else
  (void)argv;
  throw RunError(
      "this catfield was built without MPI, so every process of the MPI job would run the "
      "whole simulation on its own: run it without mpirun, or build it with OpenMPI installed "
      "(libopenmpi-dev) and -DCATFIELD_MPI=ON");
#endif
}

MpiSession::~MpiSession() = default;

void run_simulation_on_ranks(SimulationState& /*state*/, std::int32_t /*requested_threads*/,
                             const OutputChoice& /*output*/,
                             std::optional<GeneratorKind> /*requested_generator*/,
                             const MethodOptions& /*proportions*/) {
  throw std::logic_error("run_simulation_on_ranks without MPI");
}

#else

namespace fs = std::filesystem;

void MpiSession::start(int& argc, char**& argv) {
  if (!started_by_mpi_launcher()) return;
  // Only each rank's main thread calls MPI; its worker threads never do.
  int provided = 0;
  if (MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided) != MPI_SUCCESS) {
    throw RunError("cannot start MPI");
  }
  active_ = true;
  // Errors come back as codes, so that a failure is reported as the run's.
  MPI_Comm_set_errhandler(MPI_COMM_WORLD, MPI_ERRORS_RETURN);
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  if (rank != 0) {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      ::close(null);
    }
  }
}

MpiSession::~MpiSession() {
  if (active_) MPI_Finalize();
}

namespace {

using Clock = std::chrono::steady_clock;

// The messages of the realization phase, all between rank 0 and another rank.
constexpr int PROGRESS_TAG = 1;  // rank -> 0: realizations done so far
constexpr int FINISHED_TAG = 2;  // rank -> 0: {done, failed}, the rank's last message
constexpr int CONTROL_TAG = 3;   // 0 -> rank: STOP or END, exactly one for every rank
constexpr int STOP = 1;          // another rank failed: claim no further realization
constexpr int END = 0;           // every rank has finished

constexpr double FIRST_REPORT_SECONDS = 5.0;
constexpr double REPORT_INTERVAL_SECONDS = 10.0;
constexpr auto POLL_INTERVAL = std::chrono::milliseconds(5);

// The largest piece of the counts added in one collective call, well inside
// the int element count of MPI.
constexpr std::size_t REDUCTION_PIECE = std::size_t{1} << 26;

void check(int code, const char* what) {
  if (code == MPI_SUCCESS) return;
  char text[MPI_MAX_ERROR_STRING];
  int length = 0;
  MPI_Error_string(code, text, &length);
  throw RunError(std::string("MPI failed to ") + what + ": " +
                 std::string(text, static_cast<std::size_t>(length)));
}

struct Ranks {
  int rank = 0;
  int size = 1;
  int on_this_machine = 1;  // the ranks that share this rank's machine
  std::string host;
};

Ranks world() {
  Ranks ranks;
  check(MPI_Comm_rank(MPI_COMM_WORLD, &ranks.rank), "name this rank");
  check(MPI_Comm_size(MPI_COMM_WORLD, &ranks.size), "count the ranks");
  MPI_Comm local = MPI_COMM_NULL;
  check(MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, 0, MPI_INFO_NULL, &local),
        "group the ranks by machine");
  check(MPI_Comm_size(local, &ranks.on_this_machine), "count the ranks of this machine");
  MPI_Comm_free(&local);
  char host[MPI_MAX_PROCESSOR_NAME];
  int length = 0;
  check(MPI_Get_processor_name(host, &length), "name this machine");
  ranks.host.assign(host, static_cast<std::size_t>(length));
  return ranks;
}

// What stopped a rank, in the words of its error.
std::string cause_of(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    return "not enough memory";
  } catch (const std::exception& error) {
    if (*error.what() != '\0') return error.what();
  } catch (...) {
  }
  return "an unknown error";
}

// Every rank passes here alike. When any rank failed (a non-empty
// `failure`), every rank throws: rank 0 with the cause, its own when it
// failed itself (every rank fails alike on a bad input file), else that of
// the lowest rank that failed, named with its host; the other ranks with a
// message nobody sees. `consequence` ends the message of a rank's failure.
void stop_unless_every_rank_succeeded(const Ranks& ranks, const std::string& failure,
                                      const std::string& consequence) {
  // A failure travels as "<host>\n<cause>".
  const std::string sent = failure.empty() ? std::string() : ranks.host + '\n' + failure;
  const int length = static_cast<int>(sent.size());
  std::vector<int> lengths(static_cast<std::size_t>(ranks.size), 0);
  check(MPI_Gather(&length, 1, MPI_INT, lengths.data(), 1, MPI_INT, 0, MPI_COMM_WORLD),
        "gather the ranks' outcomes");
  std::vector<int> offsets(lengths.size(), 0);
  int total = 0;
  for (std::size_t r = 0; r < lengths.size(); ++r) {
    offsets[r] = total;
    total += lengths[r];
  }
  std::string all(static_cast<std::size_t>(total), '\0');
  check(MPI_Gatherv(sent.data(), length, MPI_CHAR, all.data(), lengths.data(), offsets.data(),
                    MPI_CHAR, 0, MPI_COMM_WORLD),
        "gather the ranks' outcomes");
  int failed = 0;
  std::string message;
  for (std::size_t r = 0; ranks.rank == 0 && r < lengths.size(); ++r) {
    if (lengths[r] == 0) continue;
    const std::string text =
        all.substr(static_cast<std::size_t>(offsets[r]), static_cast<std::size_t>(lengths[r]));
    const std::size_t end_of_host = text.find('\n');
    const std::string cause = text.substr(end_of_host + 1);
    message = r == 0 ? cause
                     : "rank " + std::to_string(r) + " of " + std::to_string(ranks.size) + " (on " +
                           text.substr(0, end_of_host) + ") failed: " + cause;
    message += consequence;
    failed = 1;
    break;
  }
  check(MPI_Bcast(&failed, 1, MPI_INT, 0, MPI_COMM_WORLD), "share the ranks' outcome");
  if (failed == 0) return;
  throw RunError(ranks.rank == 0 ? message : "stopped with the other ranks");
}

std::string broadcast_text(const std::string& text) {
  int length = static_cast<int>(text.size());
  check(MPI_Bcast(&length, 1, MPI_INT, 0, MPI_COMM_WORLD), "share the staging directory");
  std::string received = text;
  received.resize(static_cast<std::size_t>(length));
  check(MPI_Bcast(received.data(), length, MPI_CHAR, 0, MPI_COMM_WORLD),
        "share the staging directory");
  return received;
}

// Adds every rank's counts of `count` elements at `data` into rank 0's.
void sum_on_rank_zero(const Ranks& ranks, void* data, std::size_t count, MPI_Datatype type,
                      std::size_t element_bytes) {
  auto* bytes = static_cast<unsigned char*>(data);
  for (std::size_t done = 0; done < count; done += REDUCTION_PIECE) {
    const int piece = static_cast<int>(std::min(REDUCTION_PIECE, count - done));
    void* at = bytes + done * element_bytes;
    check(MPI_Reduce(ranks.rank == 0 ? MPI_IN_PLACE : at, at, piece, type, MPI_SUM, 0,
                     MPI_COMM_WORLD),
          "add the ranks' statistics together");
  }
}

// The statistics of every rank added together on rank 0: whole numbers, so
// the sum is the same in any order and equal to the one-process counts. Each
// realization's class cells are non-zero on its own rank only.
void reduce_statistics(const Ranks& ranks, RealizationStatistics& statistics) {
  ClassCounts& counts = statistics.class_counts;
  const auto width = static_cast<std::size_t>(counts.count_width());
  const MPI_Datatype count_type = width == 1   ? MPI_UINT8_T
                                  : width == 2 ? MPI_UINT16_T
                                               : MPI_UINT32_T;
  sum_on_rank_zero(ranks, counts.bytes(), counts.byte_count() / width, count_type, width);
  sum_on_rank_zero(ranks, statistics.class_cells.data(), statistics.class_cells.size(), MPI_INT64_T,
                   sizeof(std::int64_t));
  sum_on_rank_zero(ranks, &statistics.valid_realization_count, 1, MPI_INT32_T,
                   sizeof(std::int32_t));
}

// The fingerprints of every rank's realizations on rank 0, in realization
// order: rank by rank, since the ranges follow one another.
std::vector<std::uint64_t> gather_fingerprints(const Ranks& ranks, std::int32_t realization_count,
                                               const std::vector<std::uint64_t>& own) {
  std::vector<int> counts(static_cast<std::size_t>(ranks.size));
  std::vector<int> offsets(counts.size());
  for (int r = 0; r < ranks.size; ++r) {
    const RealizationRange range = realizations_of_rank(realization_count, r, ranks.size);
    counts[static_cast<std::size_t>(r)] = range.size();
    offsets[static_cast<std::size_t>(r)] = range.first - 1;
  }
  std::vector<std::uint64_t> all(ranks.rank == 0 ? static_cast<std::size_t>(realization_count)
                                                 : std::size_t{0});
  check(MPI_Gatherv(own.data(), static_cast<int>(own.size()), MPI_UINT64_T, all.data(),
                    counts.data(), offsets.data(), MPI_UINT64_T, 0, MPI_COMM_WORLD),
        "gather the realizations' fingerprints");
  return all;
}

fs::path staged_realization(const fs::path& staging, std::int32_t index) {
  return staging / (std::to_string(index) + ".TXT");
}

// The realizations of one rank on its worker threads, and the messages of
// the realization phase on its main thread: progress and the end to rank 0,
// and rank 0's word to stop or to go on.
class RankRealizations {
 public:
  RankRealizations(SimulationState& state, const Ranks& ranks, RealizationRange range,
                   std::int32_t workers, const VisitPlan& visit_plan, fs::path staging,
                   std::int32_t with_files, bool fingerprints)
      : state_(state),
        ranks_(ranks),
        range_(range),
        worker_count_(workers),
        visit_plan_(visit_plan),
        staging_(std::move(staging)),
        with_files_(with_files),
        first_generator_(state.generator),
        values_per_realization_(2 * static_cast<std::uint64_t>(count_unknown_cells(state.inputs))),
        next_(range.first),
        done_of_rank_(static_cast<std::size_t>(ranks.size), 0),
        finished_rank_(static_cast<std::size_t>(ranks.size), false) {
    if (fingerprints) fingerprints_.assign(static_cast<std::size_t>(range.size()), 0);
  }

  // Runs the rank's realizations; what stopped them, if anything, is left in
  // failure(). Throws only when MPI itself fails.
  void run() {
    std::vector<std::thread> workers;
    try {
      for (std::int32_t w = 0; w < worker_count_; ++w) {
        workers.emplace_back([this] { work_or_stop(); });
      }
    } catch (...) {
      fail(std::current_exception());
      std::lock_guard lock(mutex_);
      worker_count_ = static_cast<std::int32_t>(workers.size());
    }
    try {
      coordinate();
    } catch (...) {
      stop_.store(true);
      for (auto& worker : workers) worker.join();
      throw;
    }
    for (auto& worker : workers) worker.join();
  }

  const std::string& failure() const { return failure_; }
  const std::vector<std::uint64_t>& fingerprints() const { return fingerprints_; }

 private:
  void fail(const std::exception_ptr& error) {
    {
      std::lock_guard lock(mutex_);
      if (failure_.empty()) failure_ = cause_of(error);
    }
    stop_.store(true);
  }

  void work_or_stop() {
    try {
      work();
    } catch (...) {
      fail(std::current_exception());
    }
    {
      std::lock_guard lock(mutex_);
      ++finished_workers_;
    }
    changed_.notify_all();
  }

  void work() {
    const RunInputs& inputs = state_.inputs;
    const SimulationParameters& parameters = inputs.parameters;
    auto work = std::make_unique<RealizationWork>();
    work->visit_plan = visit_plan_;
    while (!stop_.load()) {
      const std::int32_t index = next_.fetch_add(1);
      if (index > range_.last) return;
      // The realization's own point of the one sequence: the run's first
      // state moved on by the values of every realization before it.
      RunGenerator generator = first_generator_;
      advance_generator(generator, values_per_realization_ * static_cast<std::uint64_t>(index - 1));
      simulate_realization(inputs, *work, generator, realization_progress(index));
      {
        std::lock_guard lock(statistics_mutex_);
        update_realization_statistics(state_.statistics, work->working_grid, index, parameters);
      }
      if (!staging_.empty() && index <= with_files_) {
        write_realization_file_as(staged_realization(staging_, index), work->working_grid,
                                  parameters.grid_columns, parameters.grid_rows);
      }
      if (!fingerprints_.empty()) {
        fingerprints_[static_cast<std::size_t>(index - range_.first)] = realization_fingerprint(
            work->working_grid, parameters.grid_columns, parameters.grid_rows);
      }
      done_.fetch_add(1);
      changed_.notify_all();
    }
  }

  bool has_failed() {
    std::lock_guard lock(mutex_);
    return !failure_.empty();
  }

  bool workers_finished() {
    std::lock_guard lock(mutex_);
    return finished_workers_ == worker_count_;
  }

  void coordinate() {
    const Clock::time_point start = Clock::now();
    double next_report = FIRST_REPORT_SECONDS;
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, POLL_INTERVAL);
      }
      const bool finished = workers_finished();
      if (ranks_.rank == 0) {
        const bool all_finished = coordinate_as_rank_zero(finished);
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        if (!all_finished && elapsed >= next_report) {
          next_report = elapsed + REPORT_INTERVAL_SECONDS;
          report_progress(elapsed);
        }
        if (all_finished) return;
      } else if (coordinate_as_other_rank(finished)) {
        return;
      }
    }
  }

  void report_progress(double elapsed) const {
    std::int32_t done = done_.load();
    for (std::size_t r = 1; r < done_of_rank_.size(); ++r) done += done_of_rank_[r];
    report_note(
        run_progress_text(done, state_.inputs.parameters.realization_count, ranks_.size, elapsed));
  }

  // Reads every message the other ranks have sent, stops them all when any
  // rank failed, and lets them go on once all have finished. True when the
  // phase is over for every rank.
  bool coordinate_as_rank_zero(bool own_workers_finished) {
    for (;;) {
      int arrived = 0;
      MPI_Status status{};
      check(MPI_Iprobe(MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &arrived, &status),
            "look for the ranks' progress");
      if (arrived == 0) break;
      int message[2] = {0, 0};
      const int count = status.MPI_TAG == FINISHED_TAG ? 2 : 1;
      check(MPI_Recv(message, count, MPI_INT, status.MPI_SOURCE, status.MPI_TAG, MPI_COMM_WORLD,
                     MPI_STATUS_IGNORE),
            "receive the ranks' progress");
      const auto source = static_cast<std::size_t>(status.MPI_SOURCE);
      done_of_rank_[source] = message[0];
      if (status.MPI_TAG == FINISHED_TAG) {
        finished_rank_[source] = true;
        if (message[1] != 0) any_failure_ = true;
      }
    }
    if (has_failed()) any_failure_ = true;
    const bool others_finished =
        std::all_of(finished_rank_.begin() + 1, finished_rank_.end(), [](bool f) { return f; });
    if (!control_sent_ && (any_failure_ || (others_finished && own_workers_finished))) {
      const int control = any_failure_ ? STOP : END;
      if (any_failure_) stop_.store(true);
      for (int r = 1; r < ranks_.size; ++r) {
        check(MPI_Send(&control, 1, MPI_INT, r, CONTROL_TAG, MPI_COMM_WORLD),
              "tell the ranks to stop");
      }
      control_sent_ = true;
    }
    return control_sent_ && others_finished && own_workers_finished;
  }

  // Sends the count done when it changed, the last message once the workers
  // have finished, and heeds rank 0's word. True once both are through.
  bool coordinate_as_other_rank(bool own_workers_finished) {
    const std::int32_t done = done_.load();
    if (!finished_sent_ && own_workers_finished) {
      const int message[2] = {done, has_failed() ? 1 : 0};
      check(MPI_Send(message, 2, MPI_INT, 0, FINISHED_TAG, MPI_COMM_WORLD), "report to rank 0");
      finished_sent_ = true;
    } else if (!finished_sent_ && done != done_sent_) {
      check(MPI_Send(&done, 1, MPI_INT, 0, PROGRESS_TAG, MPI_COMM_WORLD), "report to rank 0");
      done_sent_ = done;
    }
    if (!control_received_) {
      int arrived = 0;
      check(MPI_Iprobe(0, CONTROL_TAG, MPI_COMM_WORLD, &arrived, MPI_STATUS_IGNORE),
            "listen to rank 0");
      if (arrived != 0) {
        int control = END;
        check(MPI_Recv(&control, 1, MPI_INT, 0, CONTROL_TAG, MPI_COMM_WORLD, MPI_STATUS_IGNORE),
              "listen to rank 0");
        control_received_ = true;
        // Whatever this rank still does is of no use: another has failed.
        if (control == STOP) stop_.store(true);
      }
    }
    return finished_sent_ && control_received_;
  }

  SimulationState& state_;
  const Ranks& ranks_;
  const RealizationRange range_;
  std::int32_t worker_count_;
  const VisitPlan visit_plan_;
  const fs::path staging_;
  const std::int32_t with_files_;  // realizations 1..with_files_ are staged
  const RunGenerator first_generator_;
  const std::uint64_t values_per_realization_;

  std::atomic<std::int32_t> next_;
  std::atomic<std::int32_t> done_{0};
  std::atomic<bool> stop_{false};
  std::mutex statistics_mutex_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::int32_t finished_workers_ = 0;
  std::string failure_;
  std::vector<std::uint64_t> fingerprints_;  // each worker writes its own realizations'

  // The main thread's own.
  std::vector<std::int32_t> done_of_rank_;
  std::vector<bool> finished_rank_;
  bool any_failure_ = false;
  bool control_sent_ = false;
  std::int32_t done_sent_ = 0;
  bool finished_sent_ = false;
  bool control_received_ = false;
};

// The staged files of rank 0's run, removed when the job is ended from
// outside: SIGTERM from the scheduler when the job is cancelled or out of
// time, SIGINT from Ctrl-C. The handler may only rename, unlink and remove
// the directory, so every name is made beforehand. The directory first
// moves aside, so that the ranks still at work can add no file to it; then
// its files go, and the signal takes its usual course.
struct StagedNames {
  std::string directory;
  std::string moved_directory;
  std::vector<std::string> files;  // every realization's, in the moved directory
  std::vector<const char*> c_files;
};
StagedNames* staged_names_to_remove = nullptr;

extern "C" void remove_staged_files_and_end(int signal) {
  if (const StagedNames* names = staged_names_to_remove; names != nullptr) {
    if (::rename(names->directory.c_str(), names->moved_directory.c_str()) == 0) {
      for (const char* file : names->c_files) ::unlink(file);
      ::rmdir(names->moved_directory.c_str());
    }
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// Installs the handler for the files of `staging` while the object lives.
class StagedFilesRemovedOnSignal {
 public:
  StagedFilesRemovedOnSignal(const fs::path& staging, std::int32_t realization_count) {
    names_.directory = staging.string();
    names_.moved_directory = names_.directory + "-ended";
    for (std::int32_t index = 1; index <= realization_count; ++index) {
      names_.files.push_back(staged_realization(names_.moved_directory, index).string());
    }
    for (const std::string& file : names_.files) names_.c_files.push_back(file.c_str());
    staged_names_to_remove = &names_;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    set_handlers(remove_staged_files_and_end);
  }
  ~StagedFilesRemovedOnSignal() {
    set_handlers(SIG_DFL);
    staged_names_to_remove = nullptr;
  }
  StagedFilesRemovedOnSignal(const StagedFilesRemovedOnSignal&) = delete;
  StagedFilesRemovedOnSignal& operator=(const StagedFilesRemovedOnSignal&) = delete;

 private:
  static void set_handlers(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
  }

  StagedNames names_;
};

// The processors of one rank: those the process may use, shared out among
// the ranks that run on its machine.
std::int32_t cpus_of_rank(const Ranks& ranks) {
  return std::max(1, usable_cpu_count() / std::max(ranks.on_this_machine, 1));
}

}  // namespace

void run_simulation_on_ranks(SimulationState& state, std::int32_t requested_threads,
                             const OutputChoice& output,
                             std::optional<GeneratorKind> requested_generator,
                             const MethodOptions& proportions) {
  const Ranks ranks = world();
  const SimulationParameters& parameters = state.inputs.parameters;

  // Every rank reads and checks the inputs; rank 0 alone says what it finds.
  GeneratorKind generator = DEFAULT_GENERATOR;
  std::unique_ptr<PreparedRun> prepared;
  std::unique_ptr<StagingDirectory> staging;
  std::string failure;
  try {
    // Rank 0 alone holds the summary names, for the whole job.
    prepared = prepare_simulation(state, requested_threads, output, requested_generator,
                                  proportions, ranks.rank == 0);
    generator = prepared->generator;
    if (ranks.rank == 0 && output.realization_files) {
      staging = std::make_unique<StagingDirectory>(".", ".catfield-ranks-");
    }
  } catch (...) {
    failure = cause_of(std::current_exception());
  }
  // No more realizations can get a file than the directory has numbers
  // free: the ones after them are not written at all, as with one process.
  std::int32_t with_files = 0;
  if (ranks.rank == 0 && staging) {
    try {
      with_files = free_numbered_names(REALIZATION_BASE);
    } catch (...) {
      failure = cause_of(std::current_exception());
    }
  }
  stop_unless_every_rank_succeeded(ranks, failure, "");
  const fs::path staging_path = broadcast_text(staging ? staging->path().string() : "");
  check(MPI_Bcast(&with_files, 1, MPI_INT32_T, 0, MPI_COMM_WORLD), "share the free file names");
  std::optional<StagedFilesRemovedOnSignal> removed_on_signal;
  if (staging) removed_on_signal.emplace(staging->path(), parameters.realization_count);

  const RealizationRange range =
      realizations_of_rank(parameters.realization_count, ranks.rank, ranks.size);
  // The rank's realizations in flight and the threads of each one's visits,
  // planned as one process plans its own on the rank's share of processors.
  const VisitRaster raster{state.inputs.sample_columns, state.inputs.sample_rows,
                           parameters.search_radius};
  const std::int32_t cpus = cpus_of_rank(ranks);
  const std::int32_t idle = std::max(1, idle_cpu_count() / std::max(ranks.on_this_machine, 1));
  RunThreadPlan plan = plan_run_threads(raster, requested_threads, std::max(range.size(), 1), cpus,
                                        1 << 30, {}, idle);
  std::int32_t workers = 0;
  if (range.size() > 0) {
    const std::int32_t requested_workers = plan.realization_workers;
    const RunSize size{state.inputs.sample_columns, state.inputs.sample_rows,
                       parameters.grid_columns,     parameters.grid_rows,
                       parameters.class_count,      parameters.realization_count};
    workers = workers_that_fit(size, requested_workers);
    if (workers < requested_workers) {
      report_note(std::to_string(workers) + " realizations at once instead of " +
                  std::to_string(requested_workers) + " on rank " + std::to_string(ranks.rank) +
                  ": each one in flight needs about " +
                  memory_text(estimated_run_bytes(size, 3) - estimated_run_bytes(size, 2)) +
                  " of memory");
      plan = plan_run_threads(raster, requested_threads, range.size(), cpus, workers, {}, idle);
    }
  }
  const bool record_run = generator == GeneratorKind::pcg64 || proportions.anisotropy.has_value();
  RankRealizations realizations(state, ranks, range, workers, plan.visits, staging_path, with_files,
                                record_run);
  realizations.run();
  stop_unless_every_rank_succeeded(ranks, realizations.failure(),
                                   "; the run stopped, and no realization or summary file "
                                   "was written");

  reduce_statistics(ranks, state.statistics);
  Pcg64RunRecord record{parameters.seed, {}};
  if (record_run) {
    record.fingerprints =
        gather_fingerprints(ranks, parameters.realization_count, realizations.fingerprints());
  }
  if (ranks.rank != 0) return;

  // The files get their names in realization order, each the lowest number
  // free at its turn, as one process names them.
  std::vector<std::int32_t> unnamed;
  for (std::int32_t index = 1; index <= parameters.realization_count; ++index) {
    if (staging && (index > with_files ||
                    !move_into_realization_file(staged_realization(staging->path(), index)))) {
      unnamed.push_back(index);
    }
    write_progress_line(index);
  }
  finish_simulation(state, *prepared, unnamed, record_run ? &record : nullptr);
}

#endif

}  // namespace catfield
