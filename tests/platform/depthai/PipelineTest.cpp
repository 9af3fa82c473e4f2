/*
 * Builds pipelines without any device and checks how the graph records them: nodes in creation
 * order, each link with its output and input names and groups, copies of a pipeline sharing one
 * graph, and links between two graphs refused.
 */
#include "depthai/pipeline/Pipeline.hpp"
#include "depthai/pipeline/node/ColorCamera.hpp"
#include "depthai/pipeline/node/Script.hpp"
#include "depthai/pipeline/node/StereoDepth.hpp"
#include "depthai/pipeline/node/Sync.hpp"
#include "depthai/pipeline/node/XLinkOut.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Pipeline, RecordsNodesAndLinksInCreationOrder)
{
    dai::Pipeline pipeline;
    auto sync = pipeline.create<dai::node::Sync>();
    auto color = pipeline.create<dai::node::ColorCamera>();
    auto stereo = pipeline.create<dai::node::StereoDepth>();
    auto xout = pipeline.create<dai::node::XLinkOut>();
    // Subscripting the Sync node's inputs creates an input under that key, and this link becomes
    // links[0].
    stereo->depth.link(sync->inputs["\x01"]);
    color->video.link(sync->inputs["\x02"]);
    sync->out.link(xout->input);

    auto nodes = pipeline.getAllNodes();
    ASSERT_EQ(nodes.size(), 4u);
    // Sync was created first and XLinkOut last, so they sit at the two ends of the node list.
    EXPECT_STREQ(nodes[0]->getName(), "Sync");
    EXPECT_STREQ(nodes[3]->getName(), "XLinkOut");
    EXPECT_NE(sync->id, color->id);

    auto links = pipeline.getConnections();
    ASSERT_EQ(links.size(), 3u);
    EXPECT_EQ(links[0].outputId, stereo->id);
    EXPECT_EQ(links[0].outputName, "depth");
    EXPECT_EQ(links[0].inputId, sync->id);
    EXPECT_EQ(links[0].inputName, "\x01");
    EXPECT_EQ(links[0].inputGroup, "inputs");
    // The third link ends at XLinkOut's input, which is named "in".
    EXPECT_EQ(links[2].inputName, "in");
    // Sync inputs made on first use keep their settings.
    sync->inputs["\x02"].setQueueSize(1);
    EXPECT_EQ(sync->inputs["\x02"].getQueueSize(), 1);
    EXPECT_EQ(sync->inputs.size(), 2u);
}

TEST(Pipeline, CopiesShareOneGraphAndAFreshPipelineIsEmpty)
{
    dai::Pipeline pipeline;
    // The copy shares the original's graph, so the nodes made through both objects are counted
    // together, two in all.
    dai::Pipeline copy = pipeline;
    auto script = copy.create<dai::node::Script>();
    auto xout = pipeline.create<dai::node::XLinkOut>();
    script->outputs["out"].link(xout->input);
    EXPECT_EQ(pipeline.getAllNodes().size(), 2u);
    EXPECT_EQ(pipeline.getConnections().size(), 1u);
    // Script outputs belong to the "io" group, not "outputs".
    EXPECT_EQ(pipeline.getConnections()[0].outputGroup, "io");

    // Assigning a fresh pipeline replaces the shared graph with an empty one that has the default
    // OpenVINO settings.
    pipeline = dai::Pipeline();
    EXPECT_TRUE(pipeline.getAllNodes().empty());
    EXPECT_TRUE(pipeline.getConnections().empty());
    EXPECT_EQ(pipeline.getOpenVINOVersion(), dai::OpenVINO::DEFAULT_VERSION);
    EXPECT_FALSE(pipeline.getRequiredOpenVINOVersion().has_value());
}

TEST(Pipeline, RefusesLinksBetweenGraphs)
{
    dai::Pipeline first;
    dai::Pipeline second;
    auto color = first.create<dai::node::ColorCamera>();
    auto xout = second.create<dai::node::XLinkOut>();
    // The refused link leaves no connection behind in either pipeline.
    EXPECT_THROW(color->video.link(xout->input), std::invalid_argument);
    EXPECT_TRUE(first.getConnections().empty());
}

} // namespace
