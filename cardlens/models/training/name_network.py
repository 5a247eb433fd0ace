"""The name network in PyTorch: the library's layer shapes, zero points,
multipliers and shifts, trained with its uint8 rounding in the loop.

Weights are kept as floats v; the network uses round(v * gain), clamped to
the uint8 range around the layer's weight zero point, and biases round(u /
M) with M the layer's real rescale (multiplier / 2^31 / 2^shift), so u is in
output levels. Rounding passes gradients straight through. `exact_forward`
reproduces the library's integer arithmetic bit for bit.
"""
import numpy as np
import torch
import torch.nn.functional as F

# (input channels, output channels, kernel rows, kernel columns, weight zero
# point, input zero point, multiplier, shift, output zero point); None: the
# 2 x 2 max pool.
LAYERS = (
    (3, 16, 3, 3, 130, 128, 2034856034, 8, 0),
    (16, 32, 3, 3, 123, 0, 1896642102, 7, 0),
    None,
    (32, 48, 3, 3, 139, 0, 1512624592, 8, 0),
    (48, 64, 3, 3, 142, 0, 1220963895, 7, 0),
    (64, 80, 3, 3, 141, 0, 1793375591, 8, 0),
    (80, 96, 3, 1, 117, 0, 1196847358, 7, 0),
    (96, 29, 1, 1, 101, 0, 1389703525, 9, 78),
)
CONVS = [layer for layer in LAYERS if layer is not None]
OUTPUT_ZERO_POINT = 78
OUTPUT_SCALE = 0.1826014
CLASSES = 29
SPACE = 28
ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZ.- "


def real_multiplier(layer):
    return layer[6] / 2.0 ** 31 / 2.0 ** layer[7]


def output_columns(input_columns):
    """Grid columns of the network's output for an input this wide."""
    return (input_columns - 4) // 2 - 8


def grid_centre(gx, gy):
    """Input pixel (x, y) at the centre of output cell (gx, gy)."""
    return 2 * gx + 10.5, 2 * gy + 12.5


class _RoundSte(torch.autograd.Function):
    @staticmethod
    def forward(ctx, x):
        return torch.round(x)

    @staticmethod
    def backward(ctx, g):
        return g


def _round(x):
    return _RoundSte.apply(x)


class NameNetwork(torch.nn.Module):
    def __init__(self, seed):
        super().__init__()
        gen = torch.Generator().manual_seed(seed)
        self.v = torch.nn.ParameterList()
        self.u = torch.nn.ParameterList()
        self.gain = []
        for cin, cout, kh, kw, *_ in CONVS:
            self.v.append(torch.nn.Parameter(torch.randn(cout, cin, kh, kw, generator=gen)))
            self.u.append(torch.nn.Parameter(torch.zeros(cout)))
            self.gain.append(10.0)

    def int_weights(self, i):
        zw = CONVS[i][4]
        return torch.clamp(_round(self.v[i] * self.gain[i]), -zw, 255 - zw)

    def int_bias(self, i):
        return _round(self.u[i] / real_multiplier(CONVS[i]))

    def conv(self, i, x):
        layer = CONVS[i]
        acc = F.conv2d(x - layer[5], self.int_weights(i), self.int_bias(i))
        q = _round(acc * real_multiplier(layer)) + layer[8]
        return torch.clamp(q, 0, 255)

    def forward(self, x, upto=None):
        """x: (N, 3, rows, cols) uint8 levels as floats -> logits (N, 29, H, W)."""
        i = 0
        for layer in LAYERS:
            if layer is None:
                x = F.max_pool2d(x, 2, 2)
                continue
            x = self.conv(i, x)
            i += 1
            if upto is not None and i == upto:
                return x
        x = _round(F.avg_pool2d(x, 3, 1))
        return OUTPUT_SCALE * (x - OUTPUT_ZERO_POINT)

    @torch.no_grad()
    def calibrate(self, x, target_std=35.0, target_mean=12.0):
        """Data-driven start: each layer's gain and bias so that its output
        levels spread well inside 0 .. 255 on this batch."""
        for i, layer in enumerate(CONVS):
            last = i == len(CONVS) - 1
            for _ in range(3):
                pre = self._pre_activation(i, x)
                std = float(pre.std())
                self.gain[i] *= (8.0 if last else target_std) / max(std, 1e-3)
            pre = self._pre_activation(i, x)
            mean = pre.mean(dim=(0, 2, 3))
            want = 0.0 if last else target_mean
            self.u[i] += want - mean

    def _pre_activation(self, i, x):
        layer = CONVS[i]
        h = x
        j = 0
        for lay in LAYERS:
            if lay is None:
                h = F.max_pool2d(h, 2, 2)
                continue
            if j == i:
                break
            h = self.conv(j, h)
            j += 1
        acc = F.conv2d(h - layer[5], self.int_weights(i), self.int_bias(i))
        return acc * real_multiplier(layer)

    @torch.no_grad()
    def arrays(self):
        """The 14 bundle arrays: 7 int32 biases, then 7 uint8 weight matrices
        (output channels x patch bytes, patch order kernel row, kernel column,
        input channel)."""
        biases, weights = [], []
        for i, layer in enumerate(CONVS):
            b = self.int_bias(i).to(torch.float64).numpy()
            biases.append(np.clip(b, -2 ** 31, 2 ** 31 - 1).astype("<i4"))
            w = self.int_weights(i).permute(0, 2, 3, 1).reshape(layer[1], -1) + layer[4]
            weights.append(w.numpy().astype(np.uint8))
        return biases, weights


def offset_output_bias(biases, offsets):
    """The bundle biases with `offsets` ({character: output levels}) added to
    the last layer's bias of those classes. A level of the output is 1 / M
    in the last layer's accumulator (M its real rescale), so a whole number
    of levels shifts that class's output by that many levels (but for the
    rounding of 1 / M to whole units) before the clamp, and the 3 x 3 average
    keeps the shift; zero points, multipliers and shifts stay as they are."""
    out = [b.copy() for b in biases]
    units = 1.0 / real_multiplier(CONVS[-1])
    for ch, levels in offsets.items():
        k = ALPHABET.index(ch)
        out[-1][k] = np.clip(int(out[-1][k]) + int(round(levels * units)), -2 ** 31, 2 ** 31 - 1)
    return out


def save_network(net, path):
    torch.save({"v": [t.detach() for t in net.v], "u": [t.detach() for t in net.u],
                "gain": net.gain}, path)


def load_network(path):
    state = torch.load(path)
    net = NameNetwork(0)
    with torch.no_grad():
        for i in range(len(CONVS)):
            net.v[i].copy_(state["v"][i])
            net.u[i].copy_(state["u"][i])
    net.gain = list(state["gain"])
    return net


def _fixed_point_rescale(acc, multiplier, shift):
    """gemmlowp's saturating rounding doubling high multiply, then its
    rounding division by 2^shift (int64 tensors)."""
    ab = acc * multiplier
    nudge = torch.where(ab >= 0, torch.full_like(ab, 1 << 30), torch.full_like(ab, 1 - (1 << 30)))
    high = torch.div(ab + nudge, 1 << 31, rounding_mode="trunc")
    mask = (1 << shift) - 1
    remainder = torch.bitwise_and(high, mask)
    threshold = (mask >> 1) + (high < 0).to(torch.int64)
    return torch.bitwise_right_shift(high, shift) + (remainder > threshold).to(torch.int64)


@torch.no_grad()
def exact_forward(biases, weights, field):
    """The library's uint8 network on one field (rows, cols, 3) -> output
    levels (rows', cols', 29) uint8, from the bundle arrays."""
    x = torch.from_numpy(np.ascontiguousarray(field.transpose(2, 0, 1))[None].astype(np.float64))
    i = 0
    for layer in LAYERS:
        if layer is None:
            x = F.max_pool2d(x, 2, 2)
            continue
        cin, cout, kh, kw, zw, zi, mult, shift, zo = layer
        w = torch.from_numpy(weights[i].astype(np.float64) - zw).reshape(cout, kh, kw, cin)
        w = w.permute(0, 3, 1, 2).contiguous()
        acc = F.conv2d(x - zi, w).round().to(torch.int64)  # exact: |acc| < 2^53
        acc = acc + torch.from_numpy(biases[i].astype(np.int64)).view(1, -1, 1, 1)
        q = _fixed_point_rescale(acc, mult, shift) + zo
        x = torch.clamp(q, 0, 255).to(torch.float64)
        i += 1
    s = F.avg_pool2d(x, 3, 1, divisor_override=1).round().to(torch.int64)
    q = torch.clamp(torch.div(s + 4, 9, rounding_mode="floor"), 0, 255)
    return q[0].permute(1, 2, 0).numpy().astype(np.uint8)
