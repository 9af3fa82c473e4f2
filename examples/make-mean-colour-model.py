#!/usr/bin/python3
"""Writes two models of a patch's own into the folder given as the only argument. Each takes
the colour image as float32 NCHW ("image") and gives the mean of each channel, red, green and
blue in 0 to 255, as float32 1x3 ("mean_rgb"):

- mean_colour.onnx takes 1x3x160x256, for `@mlinput color rgb resize 256 160 float32 nchw`;
- mean_colour_any_size.onnx declares 1x3xHxW, its height and width left open as an exporter
  leaves them, but its graph still flattens 160x256 pixels per channel ("flatten"), so it
  fails on a picture of any other size.

Needs the onnx module (Debian's python3-onnx, which scripts/install-deps.sh installs)."""
import os
import sys

import onnx
from onnx import TensorProto, helper

OPSET = 15
IR_VERSION = 8


def save(folder, name, nodes, image_shape, initializers=()):
    graph = helper.make_graph(
        nodes, name,
        [helper.make_tensor_value_info("image", TensorProto.FLOAT, image_shape)],
        [helper.make_tensor_value_info("mean_rgb", TensorProto.FLOAT, [1, 3])],
        list(initializers))
    model = helper.make_model(graph, producer_name="kx.oriel examples",
                              opset_imports=[helper.make_opsetid("", OPSET)])
    model.ir_version = IR_VERSION
    onnx.checker.check_model(model)
    path = os.path.join(folder, name + ".onnx")
    with open(path, "wb") as f:
        f.write(model.SerializeToString())
    print("wrote " + path)


def main(folder):
    os.makedirs(folder, exist_ok=True)
    save(folder, "mean_colour",
         [helper.make_node("ReduceMean", ["image"], ["mean_rgb"], axes=[2, 3], keepdims=0)],
         [1, 3, 160, 256])
    save(folder, "mean_colour_any_size",
         [helper.make_node("Reshape", ["image", "pixels_shape"], ["pixels"], name="flatten"),
          helper.make_node("ReduceMean", ["pixels"], ["mean_rgb"], axes=[2], keepdims=0)],
         [1, 3, "height", "width"],
         [helper.make_tensor("pixels_shape", TensorProto.INT64, [3], [1, 3, 160 * 256])])


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: make-mean-colour-model.py FOLDER")
    main(sys.argv[1])
