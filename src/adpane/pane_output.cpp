#include "adpane/pane_output.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>
#include <vector>

namespace {

bool isChatter(const QByteArray &line)
{
    return line.startsWith("Fontconfig ");
}

QByteArray shownForTerminal(const QByteArray &line)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    QByteArray shown;
    shown.reserve(line.size());
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte <= 0x7e) {
            shown += c;
        } else {
            shown += "\\x";
            shown += kDigits[byte >> 4];
            shown += kDigits[byte & 0xf];
        }
    }
    return shown;
}

} // namespace

QByteArrayList PaneOutput::take(const QByteArray &received)
{
    QByteArrayList shown;
    for (const char c : received) {
        if (c == '\n') {
            if (!m_skipping)
                end(shown, false);
            m_skipping = false;
        } else if (!m_skipping) {
            m_line += c;
            if (m_line.size() == kMostLineBytes) {
                end(shown, true);
                m_skipping = true;
            }
        }
    }
    return shown;
}

QByteArrayList PaneOutput::finish()
{
    QByteArrayList shown;
    if (!m_line.isEmpty())
        end(shown, false);
    m_skipping = false;
    return shown;
}

void PaneOutput::end(QByteArrayList &shown, bool cut)
{
    if (!isChatter(m_line))
        shown.append(shownForTerminal(m_line) + (cut ? " [...]\n" : "\n"));
    m_line.clear();
}

bool PaneOutputBudget::take(qsizetype bytes, Clock::time_point now)
{
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_last);
    if (elapsed.count() > 0) {
        m_last = now;
        m_milliBytes = std::min<qint64>(qint64(kMostBurstBytes) * 1000,
                                        m_milliBytes + elapsed.count() * kBytesPerSecond);
    }
    if (qint64(bytes) * 1000 > m_milliBytes)
        return false;
    m_milliBytes -= qint64(bytes) * 1000;
    return true;
}

namespace {

// What the reader takes from the pipe at once: a flood is read in steps, never all in one.
constexpr std::size_t kReadBytes = 65536;
// What the reader takes at the end, at most, of what is written already.
constexpr std::size_t kMostLastBytes = std::size_t{1} << 20;
// How often, at most, a note says how many lines were left out, and how soon the reader looks
// again to say so once the flood stops.
constexpr std::chrono::milliseconds kNoteEvery{1000};

bool writeAll(int descriptor, const QByteArray &text)
{
    for (qsizetype done = 0; done < text.size();) {
        const ssize_t written =
            ::write(descriptor, text.constData() + done, std::size_t(text.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        // A terminal left in non-blocking mode: this thread may wait.
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd look = {descriptor, POLLOUT, 0};
            static_cast<void>(::poll(&look, 1, -1));
            continue;
        }
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

} // namespace

struct PaneOutputRelay::Shared
{
    Shared(int in, int out) : input(in), output(out) {}
    ~Shared()
    {
        for (const int descriptor : {input, output, wake[0], wake[1]}) {
            if (descriptor >= 0)
                ::close(descriptor);
        }
    }
    Shared(const Shared &) = delete;
    Shared &operator=(const Shared &) = delete;

    void read();
    void write();
    // Queues what the reader has made of its input; under the lock.
    void show(const QByteArrayList &lines, PaneOutputBudget::Clock::time_point now);

    int input;
    int output;
    int wake[2] = {-1, -1}; // a byte on it ends the reader

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<QByteArray> waiting;
    qsizetype waitingBytes = 0; // also while being written
    bool readerDone = false;
    bool writerDone = false;

    // The reader's own.
    PaneOutput filter;
    PaneOutputBudget budget{PaneOutputBudget::Clock::now()};
    qint64 leftOut = 0; // since the last note
    PaneOutputBudget::Clock::time_point nextNote;
};

void PaneOutputRelay::Shared::show(const QByteArrayList &lines,
                                   PaneOutputBudget::Clock::time_point now)
{
    const auto queue = [&](const QByteArray &line) {
        if (waitingBytes + line.size() > kMostWaitingBytes || !budget.take(line.size(), now))
            return false;
        waiting.push_back(line);
        waitingBytes += line.size();
        return true;
    };
    // The note comes before any later line: a second after the first line left out, and then
    // once a second while lines are left out.
    if (leftOut > 0 && now >= nextNote && queue(leftOutNote(leftOut)))
        leftOut = 0;
    for (const QByteArray &line : lines) {
        if (leftOut > 0 || !queue(line)) {
            if (leftOut++ == 0)
                nextNote = now + kNoteEvery;
        }
    }
    changed.notify_all();
}

void PaneOutputRelay::Shared::read()
{
    std::vector<char> buffer(kReadBytes);
    // What there is to read now, if anything: false once the input has ended.
    const auto readSome = [&] {
        const ssize_t got = ::read(input, buffer.data(), buffer.size());
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return true;
        if (got <= 0)
            return false;
        const QByteArrayList lines = filter.take(QByteArray(buffer.data(), got));
        const std::lock_guard lock(mutex);
        show(lines, PaneOutputBudget::Clock::now());
        return true;
    };
    for (;;) {
        pollfd looks[2] = {{input, POLLIN, 0}, {wake[0], POLLIN, 0}};
        const int ready = ::poll(looks, 2, leftOut > 0 ? int(kNoteEvery.count()) : -1);
        if (ready < 0 && errno != EINTR)
            break;
        if (looks[1].revents != 0) {
            // The end: what is written already, but no more than a flood's worth.
            for (std::size_t read = 0; read < kMostLastBytes; read += kReadBytes) {
                pollfd look = {input, POLLIN, 0};
                if (::poll(&look, 1, 0) != 1 || !readSome())
                    break;
            }
            break;
        }
        if (looks[0].revents != 0 && !readSome())
            break;
        if (ready == 0) {
            const std::lock_guard lock(mutex);
            show({}, PaneOutputBudget::Clock::now());
        }
    }
    const std::lock_guard lock(mutex);
    show(filter.finish(), PaneOutputBudget::Clock::now());
    // The last word, whatever the budget: how much was left out.
    if (leftOut > 0) {
        const QByteArray note = leftOutNote(leftOut);
        waiting.push_back(note);
        waitingBytes += note.size();
    }
    readerDone = true;
    changed.notify_all();
}

void PaneOutputRelay::Shared::write()
{
    // A reader of `output` that is gone is an error to stop at, not a signal that ends the
    // program; the signal, raised for this thread, waits unseen and goes with it.
    sigset_t brokenPipe;
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &brokenPipe, nullptr);

    bool broken = false;
    std::unique_lock lock(mutex);
    for (;;) {
        changed.wait(lock, [this] { return !waiting.empty() || readerDone; });
        if (waiting.empty())
            break;
        QByteArray text;
        for (const QByteArray &line : waiting)
            text += line;
        waiting.clear();
        lock.unlock();
        if (!broken)
            broken = !writeAll(output, text);
        lock.lock();
        waitingBytes -= text.size();
    }
    writerDone = true;
    changed.notify_all();
}

PaneOutputRelay::PaneOutputRelay(int input, int output)
    : m_shared(std::make_shared<Shared>(input, output))
{
    // The reader never waits on its input but in poll(), where the wake line reaches it too.
    const int flags = ::fcntl(input, F_GETFL);
    if (flags >= 0)
        ::fcntl(input, F_SETFL, flags | O_NONBLOCK);
    if (::pipe2(m_shared->wake, O_CLOEXEC) != 0)
        m_shared->wake[0] = m_shared->wake[1] = -1;
    m_reader = std::thread([shared = m_shared] { shared->read(); });
    m_writer = std::thread([shared = m_shared] { shared->write(); });
}

PaneOutputRelay::~PaneOutputRelay()
{
    // Not until every writer is gone: the engine's processes end with this one.
    const char end = 0;
    if (m_shared->wake[1] >= 0 && ::write(m_shared->wake[1], &end, 1) == 1)
        m_reader.join();
    else
        m_reader.detach(); // with nothing to wake it: it ends with the process
    std::unique_lock lock(m_shared->mutex);
    const bool written =
        m_shared->changed.wait_for(lock, kLastWriteTime, [this] { return m_shared->writerDone; });
    lock.unlock();
    // A writer still held by its terminal ends with the process; what it holds goes with it.
    if (written)
        m_writer.join();
    else
        m_writer.detach();
}

QByteArray PaneOutputRelay::leftOutNote(qint64 lines)
{
    return "gorvath-advert-pane: " + QByteArray::number(lines) + (lines == 1 ? " line" : " lines") +
           " of the web engine's output left out\n";
}
