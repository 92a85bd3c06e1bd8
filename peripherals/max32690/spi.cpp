// The SPI controller driver: see spi.h. A transfer is cut into runs of at most
// MXC_SPI_MAX_CHARS characters; within a run the driver keeps the transmit FIFO fed and the
// receive FIFO drained while the controller clocks.

#include "peripherals/max32690/spi.h"

namespace {

constexpr unsigned MAX_SCALE = 8;
constexpr uint32_t MAX_HALF = 255; // cycles of one clock phase

unsigned bytes_per_char(mxc_spi_regs_t *spi) {
    return MXC_SPI_GetDataSize(spi) > 8 ? 2u : 1u;
}

unsigned tx_level(mxc_spi_regs_t *spi) {
    return (spi->dma >> MXC_SPI_DMA_TX_LVL_SHIFT) & 0x3Fu;
}

unsigned rx_level(mxc_spi_regs_t *spi) {
    return (spi->dma >> MXC_SPI_DMA_RX_LVL_SHIFT) & 0x3Fu;
}

void flush(mxc_spi_regs_t *spi) {
    spi->dma = MXC_SPI_DMA_TX_FLUSH | MXC_SPI_DMA_RX_FLUSH;
    spi->intfl = 0xFFFFFFFFu;
}

// One run of `chars` characters, starting at byte offset `at` of the request.
void run(mxc_spi_req_t *req, unsigned at, unsigned chars, unsigned bpc) {
    mxc_spi_regs_t *spi = req->spi;
    unsigned end = at + chars * bpc;
    unsigned tx = at;
    unsigned rx = at;
    flush(spi);
    spi->ctrl1 = chars;
    // Prime the FIFO before the start, so the first character goes out at once.
    auto feed = [&]() {
        while (tx < end && tx_level(spi) < MXC_SPI_FIFO_DEPTH) {
            uint8_t byte;
            if (req->tx_data != nullptr && tx < req->tx_len) {
                byte = req->tx_data[tx];
            } else {
                byte = (uint8_t)(((tx - at) % bpc) == 0 ? req->tx_dummy : req->tx_dummy >> 8);
            }
            spi->fifo = byte;
            tx++;
        }
    };
    feed();
    spi->ctrl0 = spi->ctrl0 | MXC_SPI_CTRL0_START;
    while (rx < end) {
        feed();
        while (rx < end && rx_level(spi) > 0) {
            uint8_t byte = (uint8_t)spi->fifo;
            if (req->rx_data != nullptr && rx < req->rx_len) {
                req->rx_data[rx] = byte;
            }
            rx++;
        }
    }
    while (!(spi->intfl & MXC_SPI_INTFL_MST_DONE)) {
    }
    spi->intfl = MXC_SPI_INTFL_MST_DONE;
    req->tx_cnt = tx < req->tx_len ? tx : req->tx_len;
    req->rx_cnt = rx < req->rx_len ? rx : req->rx_len;
}

} // namespace

int MXC_SPI_Init(mxc_spi_regs_t *spi, int controller_mode, int quad_mode, int num_targets,
                 unsigned target_polarity, unsigned hz) {
    (void)target_polarity;
    if (MXC_SPI_GET_IDX(spi) < 0 || quad_mode != 0 || num_targets < 0 || num_targets > 4) {
        return E_BAD_PARAM;
    }
    MXC_SPI_Shutdown(spi);
    spi->ctrl0 = MXC_SPI_CTRL0_EN | (controller_mode ? MXC_SPI_CTRL0_MST_MODE : 0u);
    spi->ctrl2 = 8u << MXC_SPI_CTRL2_NUMBITS_SHIFT;
    int err = MXC_SPI_SetFrequency(spi, hz);
    return err < 0 ? err : E_NO_ERROR;
}

int MXC_SPI_Shutdown(mxc_spi_regs_t *spi) {
    if (MXC_SPI_GET_IDX(spi) < 0) {
        return E_BAD_PARAM;
    }
    spi->ctrl0 = 0;
    spi->inten = 0;
    flush(spi);
    return E_NO_ERROR;
}

int MXC_SPI_SetFrequency(mxc_spi_regs_t *spi, unsigned hz) {
    uint32_t pclk = mxc_sys_pclk_hz();
    if (hz == 0 || hz > pclk / 2) {
        return E_BAD_PARAM;
    }
    // Whole cycles per clock period, rounded down (never slower than asked), then a
    // power-of-two scale that brings each phase within its 8-bit field.
    uint32_t period = pclk / hz;
    for (unsigned scale = 0; scale <= MAX_SCALE; scale++) {
        uint32_t scaled = period >> scale;
        if (scaled <= 2 * MAX_HALF) {
            if (scaled < 2) {
                return E_BAD_PARAM;
            }
            uint32_t high = scaled / 2;
            uint32_t low = scaled - high;
            spi->clkctrl = (high << MXC_SPI_CLKCTRL_HI_SHIFT) | (low << MXC_SPI_CLKCTRL_LO_SHIFT) |
                           (scale << MXC_SPI_CLKCTRL_SCALE_SHIFT);
            return E_NO_ERROR;
        }
    }
    return E_BAD_PARAM;
}

unsigned MXC_SPI_GetFrequency(mxc_spi_regs_t *spi) {
    uint32_t clk = spi->clkctrl;
    uint32_t high = (clk >> MXC_SPI_CLKCTRL_HI_SHIFT) & 0xFFu;
    uint32_t low = (clk >> MXC_SPI_CLKCTRL_LO_SHIFT) & 0xFFu;
    uint32_t scale = (clk >> MXC_SPI_CLKCTRL_SCALE_SHIFT) & 0xFu;
    uint32_t cycles = (high + low) << scale;
    return cycles == 0 ? 0 : mxc_sys_pclk_hz() / cycles;
}

int MXC_SPI_SetDataSize(mxc_spi_regs_t *spi, int bits) {
    if (bits < 1 || bits > 16) {
        return E_BAD_PARAM;
    }
    uint32_t field = (uint32_t)(bits & 0xF) << MXC_SPI_CTRL2_NUMBITS_SHIFT;
    spi->ctrl2 = (spi->ctrl2 & ~(uint32_t)MXC_SPI_CTRL2_NUMBITS_MASK) | field;
    return E_NO_ERROR;
}

int MXC_SPI_GetDataSize(mxc_spi_regs_t *spi) {
    uint32_t field = (spi->ctrl2 & MXC_SPI_CTRL2_NUMBITS_MASK) >> MXC_SPI_CTRL2_NUMBITS_SHIFT;
    return field == 0 ? 16 : (int)field;
}

int MXC_SPI_SetMode(mxc_spi_regs_t *spi, int mode) {
    if (mode < 0 || mode > 3) {
        return E_BAD_PARAM;
    }
    uint32_t bits =
        ((mode & 1) ? MXC_SPI_CTRL2_CLKPHA : 0u) | ((mode & 2) ? MXC_SPI_CTRL2_CLKPOL : 0u);
    spi->ctrl2 = (spi->ctrl2 & ~(uint32_t)(MXC_SPI_CTRL2_CLKPHA | MXC_SPI_CTRL2_CLKPOL)) | bits;
    return E_NO_ERROR;
}

int MXC_SPI_MasterTransaction(mxc_spi_req_t *req) {
    mxc_spi_regs_t *spi = req->spi;
    if (MXC_SPI_GET_IDX(spi) < 0) {
        return E_BAD_PARAM;
    }
    uint32_t ctrl0 = spi->ctrl0;
    if (!(ctrl0 & MXC_SPI_CTRL0_EN) || !(ctrl0 & MXC_SPI_CTRL0_MST_MODE)) {
        return E_BAD_STATE;
    }
    if (spi->stat & MXC_SPI_STAT_BUSY) {
        return E_BUSY;
    }
    unsigned bpc = bytes_per_char(spi);
    if (req->tx_len % bpc != 0 || req->rx_len % bpc != 0) {
        return E_BAD_PARAM;
    }
    // The target-select lines of the controller are not routed to pins on this board: chip
    // selects are ordinary GPIO driven by the caller, so ss_idx and ss_deassert change nothing.
    unsigned total = (req->tx_len > req->rx_len ? req->tx_len : req->rx_len) / bpc;
    req->tx_cnt = 0;
    req->rx_cnt = 0;
    for (unsigned done = 0; done < total;) {
        unsigned chars = total - done > MXC_SPI_MAX_CHARS ? MXC_SPI_MAX_CHARS : total - done;
        run(req, done * bpc, chars, bpc);
        done += chars;
    }
    if (req->callback != nullptr) {
        req->callback(req, E_NO_ERROR);
    }
    return E_NO_ERROR;
}
