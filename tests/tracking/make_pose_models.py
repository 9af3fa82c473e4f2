#!/usr/bin/python3
"""Writes stand-ins of the pose network into the folder given as the only argument: the
network's file name and interface (int32 NCHW 1x3x160x256 in, float 1x6x56 out), with
detections read from the input so that a test can place people where it wants.

Output value n (detection n // 56, value n % 56) is the red value of input pixel n of the
first two rows (row-major) divided by 200: a red of 50 is 0.25, of 200 is 1.0.

Beside it, in sub-folders, the same file name with outputs the model must refuse:
"wrong_shape" (float 1x6x55) and "wrong_type" (int32 1x6x56). Each graph is fixed, so the
files are the same on every run."""
import os
import sys

import numpy
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = 15
IR_VERSION = 8
NAME = "movenet_multipose_lightning_1_int32_op15_H160_W256.onnx"


def ints(name, values):
    return numpy_helper.from_array(numpy.array(values, dtype=numpy.int64), name)


def save(folder, values, element):
    """The first `values` red values of the first two rows, as `element`, shaped 1x6x(values/6)."""
    nodes = [
        helper.make_node("Slice", ["input", "starts", "ends"], ["rows"]),
        helper.make_node("Reshape", ["rows", "flat"], ["line"]),
        helper.make_node("Slice", ["line", "first", "count"], ["wanted"]),
    ]
    if element == TensorProto.FLOAT:
        nodes += [helper.make_node("Cast", ["wanted"], ["real"], to=TensorProto.FLOAT),
                  helper.make_node("Div", ["real", "scale"], ["scaled"]),
                  helper.make_node("Reshape", ["scaled", "shape"], ["output_0"])]
    else:
        nodes += [helper.make_node("Reshape", ["wanted", "shape"], ["output_0"])]
    initializers = [ints("starts", [0, 0, 0, 0]), ints("ends", [1, 1, 2, 256]), ints("flat", [512]),
                    ints("first", [0]), ints("count", [values]), ints("shape", [1, 6, values // 6]),
                    numpy_helper.from_array(numpy.array(200.0, dtype=numpy.float32), "scale")]
    graph = helper.make_graph(nodes, "pose", [helper.make_tensor_value_info("input", TensorProto.INT32,
                                                                            [1, 3, 160, 256])],
                              [helper.make_tensor_value_info("output_0", element, [1, 6, values // 6])],
                              initializer=initializers)
    model = helper.make_model(graph, producer_name="kx.oriel tests",
                              opset_imports=[helper.make_opsetid("", OPSET)])
    model.ir_version = IR_VERSION
    onnx.checker.check_model(model)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, NAME), "wb") as f:
        f.write(model.SerializeToString())


def main(folder):
    save(folder, 336, TensorProto.FLOAT)
    save(os.path.join(folder, "wrong_shape"), 330, TensorProto.FLOAT)
    save(os.path.join(folder, "wrong_type"), 336, TensorProto.INT32)


if __name__ == "__main__":
    main(sys.argv[1])
