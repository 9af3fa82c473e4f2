#!/usr/bin/python3
"""Writes mean_colour.onnx into the folder given as the only argument: a model of a patch's
own for `@mlinput color rgb resize 256 160 float32 nchw`. It takes the colour image as
float32 NCHW 1x3x160x256 ("image") and gives the mean of each channel, red, green and blue
in 0 to 255, as float32 1x3 ("mean_rgb").

Needs the onnx module (Debian's python3-onnx, which scripts/install-deps.sh installs)."""
import os
import sys

import onnx
from onnx import TensorProto, helper

OPSET = 15
IR_VERSION = 8


def main(folder):
    graph = helper.make_graph(
        [helper.make_node("ReduceMean", ["image"], ["mean_rgb"], axes=[2, 3], keepdims=0)],
        "mean_colour",
        [helper.make_tensor_value_info("image", TensorProto.FLOAT, [1, 3, 160, 256])],
        [helper.make_tensor_value_info("mean_rgb", TensorProto.FLOAT, [1, 3])])
    model = helper.make_model(graph, producer_name="kx.oriel examples",
                              opset_imports=[helper.make_opsetid("", OPSET)])
    model.ir_version = IR_VERSION
    onnx.checker.check_model(model)
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "mean_colour.onnx")
    with open(path, "wb") as f:
        f.write(model.SerializeToString())
    print("wrote " + path)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: make-mean-colour-model.py FOLDER")
    main(sys.argv[1])
