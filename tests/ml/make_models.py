#!/usr/bin/python3
"""Writes the small ONNX models the inference tests load into the folder given as the only
argument. Each is built from a fixed graph, so the files are the same on every run."""
import os
import sys

import numpy
import onnx
from onnx import TensorProto, helper, numpy_helper
from onnx.external_data_helper import set_external_data

OPSET = 13
IR_VERSION = 8


# What a name of a model's may hold to forge a console line: a line end, the C1 controls NEL
# and CSI, and a byte that is no UTF-8 (0x9B, CSI of an 8-bit terminal), which the library
# cannot hold in a name: "<~>" is written and its middle byte replaced once serialised.
FORGED = "\nforged\u0085\u009b<~>"


def save(folder, name, nodes, inputs, outputs, initializers=(), external_data=False, opset=OPSET):
    graph = helper.make_graph(nodes, name, inputs, outputs, initializer=list(initializers))
    model = helper.make_model(graph, producer_name="kx.oriel tests",
                              opset_imports=[helper.make_opsetid("", opset)])
    model.ir_version = IR_VERSION
    path = os.path.join(folder, name + ".onnx")
    data = model.SerializeToString()
    if b"<~>" in data:
        # Of the same length, so every length the bytes record still holds.
        with open(path, "wb") as f:
            f.write(data.replace(b"<~>", b"<\x9b>"))
        return
    if external_data:
        # Every initializer in one file beside the model, as large models are saved. The
        # library appends to that file, so an old one goes first.
        data = path + ".data"
        if os.path.exists(data):
            os.remove(data)
        onnx.save_model(model, path, save_as_external_data=True, all_tensors_to_one_file=True,
                        location=os.path.basename(data), size_threshold=0)
        return
    with open(path, "wb") as f:
        f.write(model.SerializeToString())


def external(array, name, location, data):
    """The tensor of `array` with its data appended to `data` and named by `location`."""
    t = numpy_helper.from_array(array, name)
    raw = t.raw_data
    offset = len(data)
    data.extend(raw)
    set_external_data(t, location, offset=offset, length=len(raw))
    t.data_location = TensorProto.EXTERNAL
    t.ClearField("raw_data")
    return t


def save_proto(folder, name, graph):
    model = helper.make_model(graph, producer_name="kx.oriel tests",
                              opset_imports=[helper.make_opsetid("", OPSET)])
    model.ir_version = IR_VERSION
    with open(os.path.join(folder, name + ".onnx"), "wb") as f:
        f.write(model.SerializeToString())


def tensor(name, element, shape):
    return helper.make_tensor_value_info(name, element, shape)


def scalar(name, element, value):
    return helper.make_tensor(name, element, [], [value])


def main(folder):
    os.makedirs(folder, exist_ok=True)
    f32 = TensorProto.FLOAT

    # An image in, the image plus one and the image doubled out.
    save(folder, "add_and_double",
         [helper.make_node("Add", ["image", "one"], ["plus_one"]),
          helper.make_node("Mul", ["image", "two"], ["doubled"])],
         [tensor("image", f32, [1, 3, 4, 5])],
         [tensor("plus_one", f32, [1, 3, 4, 5]), tensor("doubled", f32, [1, 3, 4, 5])],
         [scalar("one", f32, 1.0), scalar("two", f32, 2.0)])

    # The only input is 2-D: nothing to feed.
    save(folder, "flat_input",
         [helper.make_node("Identity", ["x"], ["y"])],
         [tensor("x", f32, [2, 3])], [tensor("y", f32, [2, 3])])

    # A 4-D input whose batch is left open.
    save(folder, "open_batch",
         [helper.make_node("Identity", ["frames"], ["y"])],
         [tensor("frames", f32, ["batch", 3, 4, 4])], [tensor("y", f32, ["batch", 3, 4, 4])])

    # A second 4-D input of batch 2.
    save(folder, "batch_of_two",
         [helper.make_node("Identity", ["x"], ["x_out"]), helper.make_node("Identity", ["pair"], ["pair_out"])],
         [tensor("x", f32, [1, 3, 4, 4]), tensor("pair", f32, [2, 3, 4, 4])],
         [tensor("x_out", f32, [1, 3, 4, 4]), tensor("pair_out", f32, [2, 3, 4, 4])])

    # A 4-D input of batch 1 beside a 3-D one.
    save(folder, "image_and_bias",
         [helper.make_node("Add", ["image", "bias"], ["sum"])],
         [tensor("bias", f32, [1, 2, 2]), tensor("image", f32, [1, 1, 2, 2])],
         [tensor("sum", f32, [1, 1, 2, 2])])

    # The same with a value for the bias that the model gives itself, which a patch may
    # override: an input that the model does not require.
    save(folder, "image_and_default_bias",
         [helper.make_node("Add", ["image", "bias"], ["sum"])],
         [tensor("bias", f32, [1, 2, 2]), tensor("image", f32, [1, 1, 2, 2])],
         [tensor("sum", f32, [1, 1, 2, 2])],
         [numpy_helper.from_array(numpy.full((1, 2, 2), 10, numpy.float32), "bias")])

    # A 4-D input beside an input of optional type, which a run may leave without a value:
    # the image as it is, and whether the other input has one.
    optional_image = helper.make_optional_type_proto(helper.make_tensor_type_proto(f32, [1, 1, 2, 2]))
    save(folder, "image_and_optional",
         [helper.make_node("Identity", ["image"], ["same"]),
          helper.make_node("OptionalHasElement", ["extra"], ["given"])],
         [tensor("image", f32, [1, 1, 2, 2]), helper.make_value_info("extra", optional_image)],
         [tensor("same", f32, [1, 1, 2, 2]), tensor("given", TensorProto.BOOL, [])], opset=18)

    # Two 4-D inputs of batch 1: the box feeds the first.
    save(folder, "two_images",
         [helper.make_node("Add", ["image", "second"], ["sum"])],
         [tensor("image", f32, [1, 1, 2, 2]), tensor("second", f32, [1, 1, 2, 2])],
         [tensor("sum", f32, [1, 1, 2, 2])])

    # Half-precision in and out, and its single-precision copy.
    save(folder, "half",
         [helper.make_node("Identity", ["image"], ["same"]),
          helper.make_node("Cast", ["image"], ["single"], to=f32)],
         [tensor("image", TensorProto.FLOAT16, [1, 1, 2, 2])],
         [tensor("same", TensorProto.FLOAT16, [1, 1, 2, 2]), tensor("single", f32, [1, 1, 2, 2])])

    # Element types a frame cannot hold.
    save(folder, "bool_and_int64",
         [helper.make_node("Greater", ["image", "zero"], ["positive"]),
          helper.make_node("Cast", ["image"], ["whole"], to=TensorProto.INT64)],
         [tensor("image", f32, [1, 1, 2, 2])],
         [tensor("positive", TensorProto.BOOL, [1, 1, 2, 2]), tensor("whole", TensorProto.INT64, [1, 1, 2, 2])],
         [scalar("zero", f32, 0.0)])

    # Whole numbers out, of a type a frame cannot hold.
    save(folder, "int64_output",
         [helper.make_node("Cast", ["image"], ["whole"], to=TensorProto.INT64)],
         [tensor("image", f32, [1, 1, 2, 2])], [tensor("whole", TensorProto.INT64, [1, 1, 2, 2])])

    # Detections of a pose model's shape: [1, 6, 56].
    save(folder, "detections",
         [helper.make_node("Reshape", ["image", "shape"], ["detections"])],
         [tensor("image", f32, [1, 1, 6, 56])], [tensor("detections", f32, [1, 6, 56])],
         [helper.make_tensor("shape", TensorProto.INT64, [3], [1, 6, 56])])

    # An output that is a sequence, not a tensor.
    seq = helper.make_tensor_sequence_value_info("frames", f32, [1, 1, 2, 2])
    save(folder, "sequence_output",
         [helper.make_node("SequenceConstruct", ["image"], ["frames"])],
         [tensor("image", f32, [1, 1, 2, 2])], [seq])

    # No output at all, which the runtime itself refuses.
    save(folder, "no_output", [], [tensor("image", f32, [1, 1, 2, 2])], [])

    # No input at all: a constant.
    save(folder, "no_input",
         [helper.make_node("Constant", [], ["answer"], value=scalar("value", f32, 42.0))],
         [], [tensor("answer", f32, [])])

    # A 4-wide, 3-high patch of a colour image in planar layout: each value doubled plus one,
    # and the three channels summed per pixel.
    save(folder, "colour_patch",
         [helper.make_node("Mul", ["image", "two"], ["doubled"]),
          helper.make_node("Add", ["doubled", "one"], ["shifted"]),
          helper.make_node("ReduceSum", ["image", "channels"], ["channel_sum"], keepdims=0)],
         [tensor("image", f32, [1, 3, 3, 4])],
         [tensor("shifted", f32, [1, 3, 3, 4]), tensor("channel_sum", f32, [1, 3, 4])],
         [scalar("one", f32, 1.0), scalar("two", f32, 2.0),
          helper.make_tensor("channels", TensorProto.INT64, [1], [1])])

    # A classifier of the same patch, as exported classifiers are: its scores, the index of
    # the best one (int64, which no dictionary carries), the channels' sums (one dimension)
    # and the patch's mean (a scalar).
    save(folder, "classifier",
         [helper.make_node("ReduceMean", ["image"], ["scores"], axes=[2, 3], keepdims=0),
          helper.make_node("ArgMax", ["scores"], ["cls"], axis=1, keepdims=1),
          helper.make_node("ReduceSum", ["image", "spatial"], ["sums"], keepdims=0),
          helper.make_node("ReduceMean", ["image"], ["level"], keepdims=0)],
         [tensor("image", f32, [1, 3, 3, 4])],
         [tensor("scores", f32, [1, 3]), tensor("cls", TensorProto.INT64, [1, 1]), tensor("sums", f32, [3]),
          tensor("level", f32, [])],
         [helper.make_tensor("spatial", TensorProto.INT64, [3], [0, 2, 3])])

    # The sum of the same patch spread over outputs as large as a dictionary takes (2^22
    # elements, 16 MiB) and just larger, beside a small one.
    def spread(name, outputs):
        nodes = [helper.make_node("ReduceSum", ["image"], ["total"], keepdims=1)]
        inits = []
        values = []
        for output, shape in outputs:
            nodes.append(helper.make_node("Expand", ["total", output + "_shape"], [output]))
            inits.append(helper.make_tensor(output + "_shape", TensorProto.INT64, [4], shape))
            values.append(tensor(output, f32, shape))
        save(folder, name, nodes, [tensor("image", f32, [1, 3, 3, 4])], values, inits)

    # An image in, the image plus a counting pattern and times three out; the pattern (3 KiB)
    # and the factor kept as external data, in "external_data.onnx.data".
    save(folder, "external_data",
         [helper.make_node("Add", ["image", "pattern"], ["plus_pattern"]),
          helper.make_node("Mul", ["image", "three"], ["tripled"])],
         [tensor("image", f32, [1, 3, 16, 16])],
         [tensor("plus_pattern", f32, [1, 3, 16, 16]), tensor("tripled", f32, [1, 3, 16, 16])],
         [numpy_helper.from_array(numpy.arange(768, dtype=numpy.float32).reshape(1, 3, 16, 16), "pattern"),
          numpy_helper.from_array(numpy.array(3.0, dtype=numpy.float32), "three")],
         external_data=True)

    # Two models of one size that differ only in their factor: the image times two, or six.
    for name, factor in (("times_two", 2.0), ("times_six", 6.0)):
        save(folder, name,
             [helper.make_node("Mul", ["image", "factor"], ["product"])],
             [tensor("image", f32, [1, 1, 2, 2])], [tensor("product", f32, [1, 1, 2, 2])],
             [scalar("factor", f32, factor)])

    # Names that would forge console lines: an output's, which is left out as int64 and so
    # named in a post; a node's that the runtime quotes when it refuses the model (its sum
    # has a dimension the image lacks); and a node's that it quotes when a run fails (the
    # image, of dimensions left open, cannot take the shape).
    save(folder, "forged_output_name",
         [helper.make_node("Cast", ["image"], ["k" + FORGED], to=TensorProto.INT64),
          helper.make_node("Identity", ["image"], ["same"])],
         [tensor("image", f32, [1, 3, 3, 4])],
         [tensor("k" + FORGED, TensorProto.INT64, [1, 3, 3, 4]), tensor("same", f32, [1, 3, 3, 4])])
    save(folder, "forged_node_name",
         [helper.make_node("Add", ["image", "bias"], ["sum"], name="n" + FORGED)],
         [tensor("image", f32, [1, 3, 3, 4]), tensor("bias", f32, [1, 3, 3, 5])],
         [tensor("sum", f32, [1, 3, 3, 4])])
    save(folder, "forged_failing_node",
         [helper.make_node("Reshape", ["image", "shape"], ["flat"], name="n" + FORGED)],
         [tensor("image", f32, [1, 3, "h", "w"])], [tensor("flat", f32, [1, 5])],
         [helper.make_tensor("shape", TensorProto.INT64, [2], [1, 5])])

    # The image plus four weights kept in a file of the test's own at each location: in the
    # model's folder, given with "./", above the folder, at an absolute path.
    for name, location in (("weights_beside", "weights.bin"), ("weights_dotted", "./weights.bin"),
                           ("weights_above", "../weights.bin"), ("weights_absolute", "/weights.bin")):
        ignored = bytearray()
        save_proto(folder, name, helper.make_graph(
            [helper.make_node("Add", ["image", "weights"], ["sum"])], name,
            [tensor("image", f32, [1, 1, 2, 2])], [tensor("sum", f32, [1, 1, 2, 2])],
            initializer=[external(numpy.array([1, 2, 3, 4], dtype=numpy.float32).reshape(1, 1, 2, 2),
                                  "weights", location, ignored)]))

    # One file named three ways: as it is, with "./", and by a second name the test links to
    # it. The image plus each name's four weights (1, 2, 3, 4), three times over.
    four = numpy.array([1, 2, 3, 4], dtype=numpy.float32).reshape(1, 1, 2, 2)
    save_proto(folder, "weights_three_names", helper.make_graph(
        [helper.make_node("Add", ["image", "plain"], ["once"]),
         helper.make_node("Add", ["once", "dotted"], ["twice"]),
         helper.make_node("Add", ["twice", "linked"], ["sum"])], "weights_three_names",
        [tensor("image", f32, [1, 1, 2, 2])], [tensor("sum", f32, [1, 1, 2, 2])],
        initializer=[external(four, "plain", "weights.bin", bytearray()),
                     external(four, "dotted", "./weights.bin", bytearray()),
                     external(four, "linked", "linked.bin", bytearray())]))

    # Weights in external data wherever a model can keep them: an initializer (named with
    # "./") and a Constant of the main graph, a sparse initializer (its indices named with
    # "./"), and, in the branches of an If that always takes its first, an initializer and a
    # Constant of subgraphs. The image plus 10, 20, 30, 40 (the branch's initializer), plus
    # 100 at the last element (the sparse initializer), times 2 (the Constant); the other
    # branch's Constant is loaded, never used.
    data = bytearray()
    location = "nested_weights.onnx.data"
    branch = numpy.array([10, 20, 30, 40], dtype=numpy.float32).reshape(1, 1, 2, 2)
    then_graph = helper.make_graph(
        [helper.make_node("Add", ["image", "branch_weights"], ["then_out"])], "then", [],
        [tensor("then_out", f32, [1, 1, 2, 2])],
        initializer=[external(branch, "branch_weights", location, data)])
    else_graph = helper.make_graph(
        [helper.make_node("Constant", [], ["else_out"],
                          value=external(-branch, "else_weights", location, data))], "else", [],
        [tensor("else_out", f32, [1, 1, 2, 2])])
    sparse = helper.make_sparse_tensor(
        external(numpy.array([100], dtype=numpy.float32), "sparse_bias", location, data),
        external(numpy.array([3], dtype=numpy.int64), "sparse_bias_indices", "./" + location, data), [1, 1, 2, 2])
    save_proto(folder, "nested_weights", helper.make_graph(
        [helper.make_node("ReduceSum", ["image"], ["total"], keepdims=0),
         helper.make_node("Greater", ["total", "lowest"], ["always"]),
         helper.make_node("If", ["always"], ["branch_sum"], then_branch=then_graph, else_branch=else_graph),
         helper.make_node("Add", ["branch_sum", "sparse_bias"], ["biased"]),
         helper.make_node("Constant", [], ["factor"],
                          value=external(numpy.array(2, dtype=numpy.float32), "factor", location, data)),
         helper.make_node("Mul", ["biased", "factor"], ["result"])],
        "nested_weights", [tensor("image", f32, [1, 1, 2, 2])], [tensor("result", f32, [1, 1, 2, 2])],
        initializer=[external(numpy.array(-1e30, dtype=numpy.float32), "lowest", "./" + location, data)],
        sparse_initializer=[sparse]))
    with open(os.path.join(folder, location), "wb") as f:
        f.write(bytes(data))

    spread("wide_output", [("wide", [1, 1, 1024, 4096])])
    spread("oversized_output", [("oversized", [1, 1, 1025, 4096]), ("total_copy", [1, 1, 1, 2])])
    # An output too large for a dictionary, named in its refusal.
    spread("forged_oversized_output", [("o" + FORGED, [1, 1, 1025, 4096]), ("total_copy", [1, 1, 1, 2])])

    # A picture of any height and width in, the mean of each channel out.
    save(folder, "any_size",
         [helper.make_node("ReduceMean", ["image"], ["mean"], axes=[2, 3], keepdims=0)],
         [tensor("image", f32, [1, 3, "height", "width"])], [tensor("mean", f32, [1, 3])])

    # A model whose run fails on some pictures only: the brightest value of the patch picks an
    # entry of a table of 128 (each entry its own index), so a patch whose brightest value is
    # 128 or more asks for an entry the table does not have and the Gather fails.
    save(folder, "gather_by_brightness",
         [helper.make_node("ReduceMax", ["image"], ["brightest"], keepdims=1),
          helper.make_node("Reshape", ["brightest", "one_index"], ["brightest_index"]),
          helper.make_node("Cast", ["brightest_index"], ["index"], to=TensorProto.INT64),
          helper.make_node("Gather", ["table", "index"], ["picked"], axis=0)],
         [tensor("image", f32, [1, 3, 3, 4])], [tensor("picked", f32, [1])],
         [numpy_helper.from_array(numpy.arange(128, dtype=numpy.float32), "table"),
          helper.make_tensor("one_index", TensorProto.INT64, [1], [1])])


if __name__ == "__main__":
    main(sys.argv[1])
