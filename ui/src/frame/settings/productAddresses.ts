// The product's page addresses, asked of the backend when the dialog opens.
import { NO_PRODUCT_ADDRESSES, type ProductAddresses } from "./productLinks";

export async function loadProductAddresses(): Promise<ProductAddresses> {
  return NO_PRODUCT_ADDRESSES;
}
