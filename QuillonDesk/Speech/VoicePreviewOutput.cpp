#include "QuillonDesk/Speech/VoicePreviewOutput.h"

#include "QuillonDesk/Services/SoundOutputWatch.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QByteArray>
#include <QIODevice>
#include <QMediaDevices>

#include <cstring>

namespace quillon {

namespace {

/// The samples waiting to be heard; the sink pulls from it and goes idle when it runs dry.
class PreviewStream : public QIODevice {
public:
    void append(const float *samples, qsizetype count) {
        pending_.append(reinterpret_cast<const char *>(samples), count * qsizetype(sizeof(float)));
        emit readyRead();
    }
    void clear() { pending_.clear(); }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return pending_.size() + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char *data, qint64 maximum) override {
        const qint64 count = std::min<qint64>(maximum, pending_.size());
        std::memcpy(data, pending_.constData(), size_t(count));
        pending_.remove(0, count);
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray pending_;
};

/// The default audio output device; mono float at the synthesizer's rate. Without a device (or
/// one that refuses the format) a preview is silent rather than an error.
class AudioSinkPreviewOutput : public VoicePreviewOutput {
public:
    void stop() override {
        if (sink_) sink_->stop();
        stream_.clear();
    }

    void play(const platform::media::AudioBuffer &buffer) override {
        if (!sink_ || sampleRate_ != int(buffer.format().sampleRate)) open(int(buffer.format().sampleRate));
        if (!sink_) return;
        stream_.append(buffer.channel(0), buffer.frameLength());
        if (sink_->state() == QAudio::StoppedState || sink_->state() == QAudio::IdleState) sink_->start(&stream_);
    }

private:
    void open(int sampleRate) {
        sink_.reset();
        sampleRate_ = sampleRate;
        // The watch uses the sound server's connection first, so that Qt handles its loss.
        SoundOutputWatch::instance();
        const auto device = QMediaDevices::defaultAudioOutput();
        if (device.isNull()) return;
        QAudioFormat format;
        format.setSampleRate(sampleRate);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Float);
        if (!device.isFormatSupported(format)) return;
        sink_ = std::make_unique<QAudioSink>(device, format);
        stream_.open(QIODevice::ReadOnly);
    }

    PreviewStream stream_;
    std::unique_ptr<QAudioSink> sink_;
    int sampleRate_ = 0;
};

} // namespace

std::unique_ptr<VoicePreviewOutput> VoicePreviewOutput::systemOutput() { return std::make_unique<AudioSinkPreviewOutput>(); }

} // namespace quillon
