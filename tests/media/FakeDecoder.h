// A decoder that decodes nothing: it answers every call with a uniform image in the
// requested layout and counts the calls per target; while `failing`, it fails as a decoder
// of its own accord (std::runtime_error "decoder failed").
#pragma once

#include "media/Decoder.h"

#include <opencv2/core.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>

namespace kx::test {

class FakeDecoder : public media::Decoder {
public:
    // The colour it "decodes": B 30, G 100, R 200, A 180; as YUY2, Y 121, U 82, V 177.
    cv::UMatmeta decode(cv::UMatmeta source, media::FourCC target) override
    {
        if (failing.load())
            throw std::runtime_error("decoder failed");
        cv::UMatmeta result;
        if (target == media::fourcc::bgra) {
            ++bgraCalls;
            result.image = cv::UMat(2, 4, CV_8UC4, cv::Scalar(30, 100, 200, 180), source.image.usageFlags);
        } else {
            ++yuy2Calls;
            result.image = cv::UMat(2, 4, CV_8UC2, cv::Scalar(121, 82), source.image.usageFlags);
            // Y U Y V: every second pixel carries V.
            cv::Mat pixels = result.image.getMat(cv::ACCESS_WRITE);
            for (int y = 0; y < pixels.rows; ++y)
                for (int x = 1; x < pixels.cols; x += 2)
                    pixels.at<cv::Vec2b>(y, x)[1] = 177;
        }
        result.format = target;
        return result;
    }

    // A maker for an owner that keeps a decoder of its own (a pipeline): each decoder it
    // makes decodes through this fake, which must outlive them.
    std::function<std::unique_ptr<media::Decoder>()> lender()
    {
        return [this]() -> std::unique_ptr<media::Decoder> { return std::make_unique<Lent>(*this); };
    }

    std::atomic<int> bgraCalls{0};
    std::atomic<int> yuy2Calls{0};
    std::atomic<bool> failing{false};

private:
    class Lent : public media::Decoder {
    public:
        explicit Lent(FakeDecoder& fake) : fake_(fake) {}
        cv::UMatmeta decode(cv::UMatmeta source, media::FourCC target) override
        {
            return fake_.decode(std::move(source), std::move(target));
        }

    private:
        FakeDecoder& fake_;
    };
};

} // namespace kx::test
